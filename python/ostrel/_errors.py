"""The package's exceptions. Every one pickles with its attributes, so that a failure inside a Dask
task reaches the caller whole, from a worker process too."""
import re


class OstrelError(Exception):
    """Base of the failures the libraries report."""


class LibraryNotFound(OstrelError, ImportError):
    """A library could not be found or loaded; the message says where it was looked for."""


class SetupError(OstrelError, ValueError):
    """A setup that cannot be used. The message is the command-line tool's: the file (for a setup
    read from one), the field, the problem ("main.json: listA[3]: channel 40 is outside the
    family's channels 1..32")."""

    def __init__(self, message, path=None, field=None, problem=None):
        super().__init__(message)
        self.path, self.field, self.problem = path, field, problem

    def __reduce__(self):
        return type(self), (str(self), self.path, self.field, self.problem)


class InvalidArgument(OstrelError, ValueError):
    """The library returned InvalidArgumentError: an argument outside the limits it can honour.
    Nothing was written."""

    status = -1074000368

    def __reduce__(self):
        return type(self), self.args


# "ожидали канал %d, получили %d": the library's message, expected channel first.
_MISMATCH_NUMBERS = re.compile(r"ожидали канал (-?\d+), получили (-?\d+)")


class ChannelMismatch(OstrelError):
    """A converted word's channel tag disagrees with the scan list (ChannelMismatchError).

    frame, position  where the word stands (frames counted from the start of the words given,
                     or of the capture file for `ostrel.dask`)
    word             the acquisition word
    expected, found  the channel the scan list names there and the channel the word carries
    message          the library's text, decoded from Windows-1251
    values           what was converted before the word: the interleaved values as a 1-D array
                     (a translation), or a dict channel -> 1-D array (a transposition)
    path             the capture file, where the words came from one
    """

    status = -1074000369

    def __init__(self, frame, position, word, message, values=None, path=None):
        numbers = _MISMATCH_NUMBERS.fullmatch(message)
        self.expected = int(numbers.group(1)) if numbers else None
        self.found = int(numbers.group(2)) if numbers else None
        self.frame, self.position, self.word = frame, position, word
        self.message, self.values, self.path = message, values, path
        where = "%s: " % path if path is not None else ""
        super().__init__("%schannel mismatch at frame %d, position %d (word 0x%08X): %s"
                         % (where, frame, position, word, message))

    def __reduce__(self):
        return type(self), (self.frame, self.position, self.word, self.message, self.values,
                            self.path)
