"""The JSON of setup files as the command-line tool reads it (tools/ostrel/json_reader.cpp): //
and /* */ comments taken as blanks, and the first fault in the file reported, in the order the
file is read, with the field it stands in: a field given twice, a number beyond the range of a
double, or a syntax error with its line and column (the words after them are this reader's).

Python's own json module cannot serve: it takes NaN and Infinity, keeps the last of a field
given twice, and names no field."""
import json.decoder
import math
import re

_NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?")
_BLANKS = " \t\n\r"
_LINE_END = re.compile("[\n\r]")
_LITERALS = (("true", True), ("false", False), ("null", None))
# Bytes that are not UTF-8, as "surrogateescape" decoding keeps them.
_NOT_UTF8 = re.compile("[\udc80-\udcff]")
_SURROGATE = re.compile("[\ud800-\udfff]")
# The tail of the json module's messages, whose position this reader gives in its own words.
_PYTHON_WORDS = re.compile(r"( starting)? at$")


def join_field(where, name):
    """The field `name` of the object at `where` ("" for the top level)."""
    return name if not where else where + "." + name


def index_field(where, index):
    return "%s[%d]" % (where, index)


class JsonFault(Exception):
    """The first fault in a setup file's JSON: `field` (None for a syntax error) and `problem`,
    which together make the tool's message after the file name."""

    def __init__(self, field, problem):
        super().__init__(problem if field is None else "%s: %s" % (field, problem))
        self.field, self.problem = field, problem


def read_json(data):
    """The JSON value of a setup file's bytes. Raises JsonFault."""
    text = data.decode("utf-8", "surrogateescape")
    reader = _Reader(text[1:] if text.startswith("\ufeff") else text)
    reader.skip_blanks()
    try:
        value = reader.value("")
    except RecursionError:
        raise JsonFault(None, "malformed JSON: lists or objects nested deeper than Python's "
                        "recursion limit") from None
    reader.skip_blanks()
    if reader.i < len(reader.text):
        reader.syntax("%s after the value" % reader.seen())
    return value


class _Reader:
    def __init__(self, text):
        self.text, self.i = text, 0

    def syntax(self, problem, at=None):
        """A syntax error found on reading the character at `at` (len(text): the end). Lines and
        columns count as the tool's parser counts them: the column of the character read, a
        line feed read as column 0 of the next line, the end as one past the last character.
        Within a token that parser may name a later column, as it reads on."""
        at = self.i if at is None else at
        read = min(at + 1, len(self.text))
        line = self.text.count("\n", 0, read) + 1
        column = at - self.text.rfind("\n", 0, read)
        raise JsonFault(None, "malformed JSON: parse error at line %d, column %d: %s"
                        % (line, column, problem))

    def fault(self, where, problem):
        raise JsonFault(where or "(top level)", problem)

    def seen(self):
        if self.i >= len(self.text):
            return "the end of the text"
        return "unexpected %r" % self.text[self.i]

    def skip_blanks(self):
        text, n = self.text, len(self.text)
        while self.i < n:
            if text[self.i] in _BLANKS:
                self.i += 1
            elif text.startswith("//", self.i):
                end = _LINE_END.search(text, self.i)
                self.i = end.start() if end else n
            elif text.startswith("/*", self.i):
                end = text.find("*/", self.i + 2)
                if end < 0:
                    self.syntax("invalid comment; missing closing '*/'", n)
                self.i = end + 2
            elif text[self.i] == "/":
                self.syntax("invalid comment; expecting '/' or '*' after '/'", self.i + 1)
            else:
                return

    def expect(self, char, what):
        self.skip_blanks()
        if not self.text.startswith(char, self.i):
            self.syntax("%s; expected %s" % (self.seen(), what))
        self.i += 1

    def value(self, where):
        """The value that starts here, standing in field `where`."""
        c = self.text[self.i:self.i + 1]
        if c == "{":
            return self.object(where)
        if c == "[":
            return self.list(where)
        if c == '"':
            return self.string()
        if c == "-" or "0" <= c <= "9":
            return self.number(where)
        for word, value in _LITERALS:
            if self.text.startswith(word, self.i):
                self.i += len(word)
                return value
        self.syntax("%s; expected a value" % self.seen())

    def object(self, where):
        members = {}

        def member():
            if not self.text.startswith('"', self.i):
                self.syntax("%s; expected a field name in double quotes" % self.seen())
            name = self.string()
            field = join_field(where, name)
            if name in members:
                self.fault(field, "given twice")
            self.expect(":", "':' after the field name")
            self.skip_blanks()
            members[name] = self.value(field)

        self.elements("}", member)
        return members

    def list(self, where):
        items = []
        self.elements("]", lambda: items.append(self.value(index_field(where, len(items)))))
        return items

    def elements(self, close, read_one):
        """The elements of the object or list whose opening bracket is here, each read by
        `read_one`, separated by commas, up to the `close` bracket."""
        self.i += 1
        self.skip_blanks()
        if self.text.startswith(close, self.i):
            self.i += 1
            return
        while True:
            self.skip_blanks()
            read_one()
            self.skip_blanks()
            if not self.text.startswith(",", self.i):
                self.expect(close, "',' or '%s'" % close)
                return
            self.i += 1

    def string(self):
        start = self.i
        try:
            value, self.i = json.decoder.scanstring(self.text, start + 1, True)
        except json.JSONDecodeError as error:
            unterminated = error.msg.startswith("Unterminated")
            self.syntax("invalid string: %s" % _PYTHON_WORDS.sub("", error.msg).lower(),
                        len(self.text) if unterminated else error.pos)
        raw = _NOT_UTF8.search(self.text, start, self.i)
        if raw:
            self.syntax("invalid string: a byte that is not UTF-8", raw.start())
        if _SURROGATE.search(value):
            self.syntax("invalid string: an escaped surrogate without its pair", start)
        return value

    def number(self, where):
        """A number as the tool's parser reads it: an integer when it has neither fraction nor
        exponent and fits 64 bits, a double otherwise."""
        token = _NUMBER.match(self.text, self.i)
        if not token:
            self.syntax("invalid number", self.i + 1)
        self.i = token.end()
        text = token.group(0)
        # 20 digits hold every 64-bit integer; longer ones are not turned into an int at all.
        if not (token.group(1) or token.group(2)) and len(text.lstrip("-")) <= 20:
            value = int(text)
            if -(2 ** 63) <= value < 2 ** 64:
                return value
        value = float(text)
        if math.isinf(value):
            self.fault(where, "the number %s is outside the range of a double" % text)
        return value
