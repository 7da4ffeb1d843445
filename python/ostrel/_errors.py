"""The package's exceptions. Every one pickles with its attributes, so that a failure inside a Dask
task reaches the caller whole, from a worker process too. Their messages are the host layer's,
which are the command-line tool's."""
import errno
import os
import re
from typing import Optional

# A setup message's field: a path of names and indices ("channels[0].offset"), or the top level.
_FIELD = re.compile(r"(\(top level\)|[A-Za-z_]\w*(?:\[\d+\]|\.[A-Za-z_]\w*)*): (.*)", re.S)


class OstrelError(Exception):
    """Base of the failures the host layer and the libraries report."""


class LibraryNotFound(OstrelError, ImportError):
    """A library could not be found or loaded; the message says where it was looked for."""


class SetupError(OstrelError, ValueError):
    """A setup that cannot be used. The message is the command-line tool's: the file (for a setup
    read from one), the field, the problem ("main.json: listA[3]: channel 40 is outside the
    family's channels 1..32").

    path     the setup file, for a setup read from one
    field    the field at fault ("listA[3]"), None where the fault is of no one field
    problem  what is wrong with it
    """

    def __init__(self, message: str, path: Optional[str] = None, field: Optional[str] = None,
                 problem: Optional[str] = None):
        super().__init__(message)
        self.path, self.field, self.problem = path, field, problem

    @classmethod
    def of_message(cls, message: str, path: Optional[str] = None) -> "SetupError":
        """The error of the host layer's `message`, its field and problem told apart."""
        rest = message
        if path is not None and message.startswith(path + ": "):
            rest = message[len(path) + 2:]
        found = _FIELD.fullmatch(rest)
        field, problem = found.groups() if found else (None, rest)
        return cls(message, path, field, problem)

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        return type(self), (self.args[0], self.path, self.field, self.problem)


class SetupFileNotFound(SetupError, FileNotFoundError):
    """The setup file named does not exist: a SetupError and a FileNotFoundError."""

    def __init__(self, message: str, path: Optional[str] = None, field=None, problem=None):
        super().__init__(message, path, field, problem)
        self.errno, self.strerror = errno.ENOENT, os.strerror(errno.ENOENT)


class InvalidArgument(OstrelError, ValueError):
    """An argument the host layer refuses, or the library's InvalidArgumentError (an argument
    outside the limits it can honour): `library_status` is then the library's status. Nothing was
    written."""

    status = -1074000368

    def __init__(self, message: str, library_status: int = 0):
        super().__init__(message)
        self.library_status = library_status

    def __reduce__(self):
        return type(self), (self.args[0], self.library_status)


class ChannelMismatch(OstrelError):
    """A converted word's channel tag disagrees with the scan list (ChannelMismatchError). The
    message is the tool's: "channel mismatch at frame F, position P (word W ...): <the library's
    text> (expected channel E, got channel G)", after the capture's name where there is one.

    frame, position  where the word stands (frames counted from the start of the words given,
                     or of the capture file for `ostrel.dask`)
    word_index       the word's index, counted from the same start (frame x frame length +
                     position)
    word             the acquisition word
    expected, found  the channel the scan list names there and the channel the word carries
    message          the library's own text (Russian, as the library gives it)
    values           what was converted: a translation's rows up to the failing frame (frames x
                     positions; in the failing frame the values before the word, the rest of the
                     row NaN in a new array and untouched in an `out` of the caller's), or a
                     transposition's dict channel -> the 1-D array of values before the word
    path             the capture file, where the words came from one
    """

    status = -1074000369

    def __init__(self, description: str, frame: int, position: int, word: int, word_index: int,
                 expected: int, found: int, message: str, values=None,
                 path: Optional[str] = None):
        self.description = description
        self.frame, self.position, self.word, self.word_index = frame, position, word, word_index
        self.expected, self.found, self.message = expected, found, message
        self.values, self.path = values, path
        super().__init__(description if path is None else "%s: %s" % (path, description))

    def __reduce__(self):
        return type(self), (self.description, self.frame, self.position, self.word,
                            self.word_index, self.expected, self.found, self.message,
                            self.values, self.path)
