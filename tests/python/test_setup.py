"""Setups: the tool's setup files read by the package, setups built in code, pickling, and one
table of broken setups with the messages the package gives, which are the tool's."""
import errno
import json
import math
import pickle
import subprocess

import numpy as np
import pytest

import ostrel
from records import (BENCH_FRAME, BENCH_MAIN_CHANNELS, FAMILIES, LYRA, MAIN, RANGE, SMALL_SETUPS,
                     random_capture)
from support import bits

MAIN_SETUP, LYRA_SETUP, RANGE_SETUP = (SMALL_SETUPS[f.name] for f in (MAIN, LYRA, RANGE))


def edited(base, **fields):
    setup = json.loads(json.dumps(base))
    setup.update(fields)
    return json.dumps(setup)


def channel_of(base, **fields):
    return edited(base, channels=[dict(base["channels"][0], **fields)])


# Setup files that cannot be used, as text, and what the package says of each after the file's
# name: the tool's words, since the one host layer reads setups for both. A syntax error is
# compared as far as its line and column; the JSON parser's own words follow.
BROKEN = {
    "malformed": ('{\n  "family": "main",\n  "listA": [1,\n}',
                  "malformed JSON: parse error at line 4, column 1:"),
    "unterminated comment": ('{"family": "main", /* x',
                             "malformed JSON: parse error at line 1, column 24:"),
    "empty": ("", "malformed JSON: parse error at line 1, column 1:"),
    "NaN": ('{"family": NaN}', "malformed JSON: parse error at line 1, column 12:"),
    "a line feed in a string": ('{\n"family": "ma\nin"}',
                                "malformed JSON: parse error at line 3, column 0:"),
    "a field given twice": (edited(MAIN_SETUP).replace(
        '"family": "main"', '"family": "main", /* again */ "family": "main"'),
        "family: given twice"),
    "a channel's field given twice": (channel_of(MAIN_SETUP).replace(
        '"offset": 1', '"offset": 1, "offset": 2'), "channels[0].offset: given twice"),
    "given twice, then malformed": ('{"family": "main", "family": "lyra", "listA": [',
                                    "family: given twice"),
    "a number beyond the doubles": (
        channel_of(MAIN_SETUP).replace('"offset": 1', '"offset": -1e400'),
        "channels[0].offset: the number -1e400 is outside the range of a double"),
    "an integer beyond the doubles": (
        edited(MAIN_SETUP).replace('"listA": [1]', '"listA": [1%s]' % ("0" * 400)),
        "listA[0]: the number 1%s is outside the range of a double" % ("0" * 400)),
    "not an object": ("[1, 2]", "(top level): expected an object"),
    "no family": (json.dumps({"listA": [1]}), "family: missing field"),
    "unknown family": (edited(MAIN_SETUP, family="mein"),
                       'family: expected "main", "lyra" or "range"'),
    "family not a string": (edited(MAIN_SETUP, family=5),
                            'family: expected "main", "lyra" or "range"'),
    "unknown fields, first by name": (edited(MAIN_SETUP, zeta=1, alpha=2),
                                      "alpha: unknown field"),
    "channels not a list": (edited(MAIN_SETUP, channels={"channel": 1}),
                            "channels: expected a list"),
    "channel not an object": (edited(MAIN_SETUP, channels=[1]),
                              "channels[0]: expected an object"),
    "channel without its number": (edited(MAIN_SETUP, channels=[{"offset": 1}]),
                                   "channels[0].channel: missing field"),
    "channel number not an integer": (channel_of(MAIN_SETUP, channel=1.0),
                                      "channels[0].channel: expected an integer"),
    "channel number beyond 32 bits": (channel_of(MAIN_SETUP, channel=2 ** 31),
                                      "channels[0].channel: outside the 32-bit integer range"),
    "channel number beyond 64 bits": (channel_of(MAIN_SETUP, channel=10 ** 20),
                                      "channels[0].channel: expected an integer"),
    "channel outside the family": (
        channel_of(MAIN_SETUP, channel=33),
        "channels[0].channel: channel 33 is outside the family's channels 1..32"),
    "channel calibrated twice": (
        edited(MAIN_SETUP, channels=MAIN_SETUP["channels"] + MAIN_SETUP["channels"][:1]),
        "channels[2].channel: channel 1 is calibrated twice"),
    "misspelt field": (edited(MAIN_SETUP, channels=[
        {"channel": 1, "offset": 1, "postiveGain": 0.5, "negativeGain": 0.25}]),
        "channels[0].postiveGain: unknown field"),
    "gain not a number": (channel_of(MAIN_SETUP, positiveGain="0.5"),
                          "channels[0].positiveGain: expected a number"),
    "offset a boolean": (channel_of(MAIN_SETUP, offset=True),
                         "channels[0].offset: expected a number"),
    "list missing": (json.dumps({k: v for k, v in MAIN_SETUP.items() if k != "listB"}),
                     "listB: missing field"),
    "list empty": (edited(MAIN_SETUP, listA=[], listB=[]), "listA: the scan list is empty"),
    "list too long": (edited(MAIN_SETUP, listA=[1] * 257, listB=[2] * 257),
                      "listA: 257 entries; the family's list holds 256"),
    "list entry outside the family": (
        edited(MAIN_SETUP, listA=[33]),
        "listA[0]: channel 33 is outside the family's channels 1..32"),
    "list entry not calibrated": (edited(MAIN_SETUP, listB=[7]),
                                  'listB[0]: channel 7 has no calibration in "channels"'),
    "list entry not an integer": (edited(MAIN_SETUP, listA=["1"]),
                                  "listA[0]: expected an integer"),
    "lists of different lengths": (
        edited(MAIN_SETUP, listB=[2, 2]),
        "listB: 2 entries where listA has 1; a frame alternates the two lists entry by entry"),
    "selection not an object": (edited(MAIN_SETUP, selection=[1]),
                                "selection: expected an object"),
    "selection of another list": (edited(MAIN_SETUP, selection={"listA": [1], "listC": [1]}),
                                  "selection.listC: unknown field"),
    "selection without a list": (edited(MAIN_SETUP, selection={"listA": [1]}),
                                 "selection.listB: missing field"),
    "selection of another length": (
        edited(MAIN_SETUP, selection={"listA": [1, 1], "listB": [1]}),
        "selection.listA: 2 entries where the scan list has 1"),
    "selection mark not an integer": (
        edited(MAIN_SETUP, selection={"listA": [0.5], "listB": [1]}),
        "selection.listA[0]: expected an integer"),
    "lyra channel outside the family": (
        edited(LYRA_SETUP, listA=[17]),
        "listA[0]: channel 17 is outside the family's channels 1..16"),
    "lyra selection of listB": (edited(LYRA_SETUP, selection={"listA": [1], "listB": [1]}),
                                "selection.listB: unknown field"),
    "lyra listB": (edited(LYRA_SETUP, listB=[4]), "listB: unknown field"),
    "lyra without codeScale": (
        json.dumps({k: v for k, v in LYRA_SETUP.items() if k != "codeScale"}),
        "codeScale: missing field"),
    "lyra codeScale too small": (edited(LYRA_SETUP, codeScale=0.001),
                                 "codeScale: must be at least 1/256 in magnitude"),
    "lyra linearity not a boolean": (edited(LYRA_SETUP, linearity=1),
                                     "linearity: expected true or false"),
    "eleven breakpoints": (channel_of(LYRA_SETUP, breakpoints=list(range(1, 12))),
                           "channels[0].breakpoints: 11 entries; a row holds 10"),
    "a zero breakpoint": (
        channel_of(LYRA_SETUP, breakpoints=[0, 1], coefficients=[1, 1]),
        "channels[0].breakpoints[0]: 0 cannot be a breakpoint (it ends a row)"),
    "breakpoints not ascending": (
        channel_of(LYRA_SETUP, breakpoints=[300, 100], coefficients=[1, 2]),
        "channels[0].breakpoints[1]: breakpoints must ascend"),
    "a zero divisor": (channel_of(LYRA_SETUP, coefficients=[1, 0]),
                       "channels[0].coefficients[1]: a divisor of 0"),
    "coefficients without breakpoints": (
        channel_of(LYRA_SETUP, breakpoints=[], coefficients=[1, 2]),
        "channels[0].coefficients: 2 entries; 1 wanted, one per breakpoint (one without "
        "breakpoints)"),
    "breakpoints without coefficients": (
        json.dumps(dict(LYRA_SETUP, channels=[
            {"channel": 4, "offset": 0, "gain": 1, "breakpoints": [100]}])),
        "channels[0].coefficients: 0 entries; 1 wanted, one per breakpoint (one without "
        "breakpoints)"),
    "two ranges": (
        edited(RANGE_SETUP, channels=[
            {"channel": 1, "ranges": RANGE_SETUP["channels"][0]["ranges"][:2]}]),
        "channels[0].ranges: 2 entries; give the calibration of all 3 ranges"),
    "range with a gain": (
        edited(RANGE_SETUP, channels=[{"channel": 1, "ranges": [
            {"offset": 0, "positiveGain": 1, "negativeGain": 1, "gain": 1}] * 3}]),
        "channels[0].ranges[0].gain: unknown field"),
    "three group ranges": (
        edited(RANGE_SETUP, groupRange=[0, 1, 2]),
        "groupRange: 3 entries; give the range of each of the 4 channel groups"),
    "group range 3": (edited(RANGE_SETUP, groupRange=[0, 1, 3, 0]),
                      "groupRange[2]: a range is 0, 1 or 2"),
    "no group ranges": (
        json.dumps({k: v for k, v in RANGE_SETUP.items() if k != "groupRange"}),
        "groupRange: missing field"),
}


def write_setup(tmp_path, text):
    path = tmp_path / "setup.json"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


def tool_message(tool, path):
    result = subprocess.run([tool, "code", str(path), "1", "0"], capture_output=True, timeout=60)
    assert result.returncode == 2, result
    message = result.stderr.decode("utf-8").splitlines()[0]
    assert message.startswith("ostrel: ")
    return message[len("ostrel: "):]


def package_message(path):
    with pytest.raises(ostrel.SetupError) as caught:
        ostrel.Setup.load(path)
    return str(caught.value)


@pytest.mark.parametrize("name", BROKEN)
def test_broken_setups_are_refused_with_the_tools_message(tmp_path, name):
    text, expected = BROKEN[name]
    path = write_setup(tmp_path, text)
    with pytest.raises(ostrel.SetupError) as caught:
        ostrel.Setup.load(path)
    e = caught.value
    assert e.path == str(path)
    if expected.startswith("malformed JSON"):
        assert str(e).startswith("%s: %s " % (path, expected)) and e.field is None
    else:
        assert str(e) == "%s: %s" % (path, expected)
        assert "%s: %s" % (e.field, e.problem) == expected


def test_bytes_that_are_not_utf8_are_shown_escaped(tmp_path):
    path = write_setup(tmp_path, b'{"family": "m\xffain"}')
    message = package_message(path)
    assert message.startswith("%s: malformed JSON: parse error at line 1, column 14:" % path)
    assert "last read: '\"m\\xff'" in message


@pytest.mark.parametrize("text", [
    b'{"family": "m\xffain"}', BROKEN["channel outside the family"][0],
    BROKEN["a channel's field given twice"][0]], ids=["not UTF-8", "a channel", "twice"])
def test_the_tool_says_the_same(tool, tmp_path, text):
    path = write_setup(tmp_path, text)
    assert package_message(path) == tool_message(tool, path)


@pytest.mark.parametrize("make_path", [lambda tmp: tmp, lambda tmp: tmp / "missing.json"],
                         ids=["a folder", "no such file"])
def test_unreadable_setups_name_the_path_as_the_tool_does(tool, tmp_path, make_path):
    path = make_path(tmp_path)
    assert package_message(path) == tool_message(tool, path)


def test_a_missing_setup_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        ostrel.Setup.load(tmp_path / "missing.json")
    e = caught.value
    assert isinstance(e, ostrel.SetupError) and e.errno == errno.ENOENT
    assert str(e) == "%s: cannot be read: No such file or directory" % (tmp_path / "missing.json")
    # A folder is no missing file.
    with pytest.raises(ostrel.SetupError) as caught:
        ostrel.Setup.load(tmp_path)
    assert not isinstance(caught.value, FileNotFoundError)


def test_comments_anywhere_outside_strings(tmp_path):
    text = ('// a setup\n{ /* the family */ "family": "main", // 24-bit\n'
            '"channels": [{"channel": 1, "offset": 0, "positiveGain": 1, "negativeGain": 1}],\n'
            '"listA": [1], "listB": [1] /* "listC": [2] */ }\n// end')
    path = tmp_path / "commented.json"
    path.write_text(text)
    assert ostrel.Setup.load(path).to_dict()["listA"] == [1]
    # Within a string a comment marker is text, and a setup error names the field.
    path.write_text(text.replace('"main"', '"ma//in /* x */"'))
    assert package_message(path) == ('%s: family: expected "main", "lyra" or "range"' % path)


def test_a_setup_built_in_code_is_the_file_it_writes(tmp_path):
    path = tmp_path / "main.json"
    path.write_text(json.dumps(MAIN_SETUP))
    block = np.array(MAIN.words([1, 2], [10, 3]), np.uint32)
    from_file = ostrel.Setup.load(path)
    for built in (ostrel.Setup(MAIN_SETUP), ostrel.Setup(**MAIN_SETUP)):
        assert built.to_dict() == from_file.to_dict()
        assert bits(built.translate(block)) == bits(from_file.translate(block))
    # Built in code the messages name no file; lists may be tuples or arrays.
    with pytest.raises(ostrel.SetupError, match=r"^listA\[0\]: channel 33 is outside"):
        ostrel.Setup(dict(MAIN_SETUP, listA=(33,)))
    with pytest.raises(TypeError):
        ostrel.Setup(MAIN_SETUP, listA=[1])
    assert ostrel.Setup(dict(MAIN_SETUP, listA=np.array([2]), listB=np.array([1]))).positions == (
        (2, True), (1, True))


@pytest.mark.parametrize("value, problem", [
    (math.inf, "expected a finite number"),
    (math.nan, "expected a finite number"),
    (10 ** 400, "the number 1%s is outside the range of a double" % ("0" * 400)),
    (np.float32(0.5), None),
], ids=["infinity", "NaN", "10**400", "a float32"])
def test_numbers_built_in_code_are_finite(value, problem):
    fields = dict(MAIN_SETUP, listB=[1], channels=[dict(MAIN_SETUP["channels"][0], offset=value)])
    if problem is None:
        assert ostrel.Setup(fields).code(1, 0) == -0.5
    else:
        with pytest.raises(ostrel.SetupError) as caught:
            ostrel.Setup(fields)
        assert (caught.value.field, caught.value.problem) == ("channels[0].offset", problem)


@pytest.mark.parametrize("family", FAMILIES, ids=lambda f: f.name)
def test_setups_pickle_and_convert_the_same(family):
    base = SMALL_SETUPS[family.name]
    setup = ostrel.Setup(dict(base, selection={name: [1] * len(base[name])
                                               for name in ("listA", "listB") if name in base}))
    again = pickle.loads(pickle.dumps(setup))
    assert again.to_dict() == setup.to_dict() and again.family == family.name
    frame = [channel for channel, _ in setup.positions]
    block = np.array(family.words(frame, range(3 * len(frame))), np.uint32)
    assert bits(again.translate(block)) == bits(setup.translate(block))


@pytest.mark.parametrize("name", ["main", "lyra", "range"])
def test_sample_captures_convert_as_the_tool_converts_them(tool, examples, tmp_path, name):
    setup_path, capture = examples / (name + ".json"), examples / (name + ".raw")
    setup = ostrel.Setup.load(setup_path)
    words = np.memmap(capture, dtype="<u4", mode="r")

    def tool_output(*options):
        out = tmp_path / "out"
        subprocess.run([tool, "convert", "--format", "binary", "-o", str(out), *options,
                        str(setup_path), str(capture)], check=True, timeout=60)
        return out.read_bytes()

    assert setup.translate(words).tobytes() == tool_output()
    assert setup.translate(words, dtype=np.float32).tobytes() == tool_output("--float")
    # The per-channel layout: one column per channel, each channel once a frame here.
    columns = np.frombuffer(tool_output("--layout", "channels"), np.float64).reshape(
        -1, len(setup.channels))
    per_channel = setup.transpose(words)
    assert list(per_channel) == list(setup.channels)
    assert np.stack(list(per_channel.values()), axis=1).tobytes() == columns.tobytes()


@pytest.mark.parametrize("layout", ["interleaved", "channels"])
def test_a_mismatch_is_found_where_the_tool_finds_it(tool, examples, layout):
    result = subprocess.run([tool, "convert", "--layout", layout, str(examples / "main.json"),
                             str(examples / "main-mismatch.raw")], capture_output=True)
    assert result.returncode == 3
    setup = ostrel.Setup.load(examples / "main.json")
    convert = setup.translate if layout == "interleaved" else setup.transpose
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        convert(np.fromfile(examples / "main-mismatch.raw", "<u4"))
    e = caught.value
    assert ("at frame %d, position %d" % (e.frame, e.position)) in result.stderr.decode()
    # One message: the tool's vocabulary, the library's text within it.
    assert str(e) in result.stderr.decode() and e.message in str(e)


def test_pandas_reads_the_tools_csv_back_exactly_with_round_trip(tool, tmp_path):
    # Values over the whole code range, as the README says to read them.
    pandas = pytest.importorskip("pandas")
    setup_path, capture = tmp_path / "main.json", tmp_path / "random.raw"
    fields = MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS)
    setup_path.write_text(json.dumps(fields))
    words = random_capture(MAIN, BENCH_FRAME, 500, seed=7)
    words.astype("<u4").tofile(capture)
    csv = tmp_path / "values.csv"
    subprocess.run([tool, "convert", "-o", str(csv), str(setup_path), str(capture)], check=True,
                   timeout=60)
    table = pandas.read_csv(csv, float_precision="round_trip")
    expected = ostrel.Setup(fields).translate(words)
    assert bits(table["value"].to_numpy()) == bits(expected[table["frame"], table["position"]])
