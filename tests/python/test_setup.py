"""Setups: the tool's setup files read by the package, setups built in code, pickling, and one
table of broken setups whose messages the built tool and the package must give alike."""
import json
import math
import pickle
import subprocess

import numpy as np
import pytest

import ostrel
from records import FAMILIES, LYRA, MAIN, RANGE, SMALL_SETUPS
from support import bits

MAIN_SETUP, LYRA_SETUP, RANGE_SETUP = (SMALL_SETUPS[f.name] for f in (MAIN, LYRA, RANGE))


def edited(base, **fields):
    setup = json.loads(json.dumps(base))
    setup.update(fields)
    return json.dumps(setup)


def channel_of(base, **fields):
    return edited(base, channels=[dict(base["channels"][0], **fields)])


# Setup files that cannot be used, as text. Each is read by the tool and by the package.
BROKEN = {
    "malformed": '{\n  "family": "main",\n  "listA": [1,\n}',
    "unterminated comment": '{"family": "main", /* x',
    "empty": "",
    "NaN": '{"family": NaN}',
    "a line feed in a string": '{\n"family": "ma\nin"}',
    "a byte that is not UTF-8": b'{"family": "m\xffain"}',
    "a field given twice": edited(MAIN_SETUP).replace(
        '"family": "main"', '"family": "main", /* again */ "family": "main"'),
    "a channel's field given twice": channel_of(MAIN_SETUP).replace(
        '"offset": 1', '"offset": 1, "offset": 2'),
    "given twice, then malformed": '{"family": "main", "family": "lyra", "listA": [',
    "a number beyond the doubles": channel_of(MAIN_SETUP).replace(
        '"offset": 1', '"offset": -1e400'),
    "an integer beyond the doubles": edited(MAIN_SETUP).replace(
        '"listA": [1]', '"listA": [1%s]' % ("0" * 400)),
    "not an object": "[1, 2]",
    "no family": json.dumps({"listA": [1]}),
    "unknown family": edited(MAIN_SETUP, family="mein"),
    "family not a string": edited(MAIN_SETUP, family=5),
    "unknown fields, first by name": edited(MAIN_SETUP, zeta=1, alpha=2),
    "channels not a list": edited(MAIN_SETUP, channels={"channel": 1}),
    "channel not an object": edited(MAIN_SETUP, channels=[1]),
    "channel without its number": edited(MAIN_SETUP, channels=[{"offset": 1}]),
    "channel number not an integer": channel_of(MAIN_SETUP, channel=1.0),
    "channel number beyond 32 bits": channel_of(MAIN_SETUP, channel=2 ** 31),
    "channel number beyond 64 bits": channel_of(MAIN_SETUP, channel=10 ** 20),
    "channel outside the family": channel_of(MAIN_SETUP, channel=33),
    "channel calibrated twice": edited(MAIN_SETUP, channels=MAIN_SETUP["channels"]
                                       + MAIN_SETUP["channels"][:1]),
    "misspelt field": edited(MAIN_SETUP, channels=[
        {"channel": 1, "offset": 1, "postiveGain": 0.5, "negativeGain": 0.25}]),
    "gain not a number": channel_of(MAIN_SETUP, positiveGain="0.5"),
    "offset a boolean": channel_of(MAIN_SETUP, offset=True),
    "list missing": json.dumps({k: v for k, v in MAIN_SETUP.items() if k != "listB"}),
    "list empty": edited(MAIN_SETUP, listA=[], listB=[]),
    "list too long": edited(MAIN_SETUP, listA=[1] * 257, listB=[2] * 257),
    "list entry outside the family": edited(MAIN_SETUP, listA=[33]),
    "list entry not calibrated": edited(MAIN_SETUP, listB=[7]),
    "list entry not an integer": edited(MAIN_SETUP, listA=["1"]),
    "lists of different lengths": edited(MAIN_SETUP, listB=[2, 2]),
    "selection not an object": edited(MAIN_SETUP, selection=[1]),
    "selection of another list": edited(MAIN_SETUP, selection={"listA": [1], "listC": [1]}),
    "selection without a list": edited(MAIN_SETUP, selection={"listA": [1]}),
    "selection of another length": edited(MAIN_SETUP, selection={"listA": [1, 1], "listB": [1]}),
    "selection mark not an integer": edited(MAIN_SETUP, selection={"listA": [0.5], "listB": [1]}),
    "lyra channel outside the family": edited(LYRA_SETUP, listA=[17]),
    "lyra selection of listB": edited(LYRA_SETUP, selection={"listA": [1], "listB": [1]}),
    "lyra listB": edited(LYRA_SETUP, listB=[4]),
    "lyra without codeScale": json.dumps({k: v for k, v in LYRA_SETUP.items()
                                          if k != "codeScale"}),
    "lyra codeScale too small": edited(LYRA_SETUP, codeScale=0.001),
    "lyra linearity not a boolean": edited(LYRA_SETUP, linearity=1),
    "eleven breakpoints": channel_of(LYRA_SETUP, breakpoints=list(range(1, 12))),
    "a zero breakpoint": channel_of(LYRA_SETUP, breakpoints=[0, 1], coefficients=[1, 1]),
    "breakpoints not ascending": channel_of(LYRA_SETUP, breakpoints=[300, 100],
                                            coefficients=[1, 2]),
    "a zero divisor": channel_of(LYRA_SETUP, coefficients=[1, 0]),
    "coefficients without breakpoints": channel_of(LYRA_SETUP, breakpoints=[],
                                                   coefficients=[1, 2]),
    "breakpoints without coefficients": json.dumps(dict(LYRA_SETUP, channels=[
        {"channel": 4, "offset": 0, "gain": 1, "breakpoints": [100]}])),
    "two ranges": edited(RANGE_SETUP, channels=[
        {"channel": 1, "ranges": RANGE_SETUP["channels"][0]["ranges"][:2]}]),
    "range with a gain": edited(RANGE_SETUP, channels=[{"channel": 1, "ranges": [
        {"offset": 0, "positiveGain": 1, "negativeGain": 1, "gain": 1}] * 3}]),
    "three group ranges": edited(RANGE_SETUP, groupRange=[0, 1, 2]),
    "group range 3": edited(RANGE_SETUP, groupRange=[0, 1, 3, 0]),
    "no group ranges": json.dumps({k: v for k, v in RANGE_SETUP.items() if k != "groupRange"}),
}


def tool_message(tool, path):
    result = subprocess.run([tool, "code", str(path), "1", "0"], capture_output=True, timeout=60)
    assert result.returncode == 2, result
    # The parser quotes what it read, a byte that is not UTF-8 too.
    message = result.stderr.decode("utf-8", "replace").splitlines()[0]
    assert message.startswith("ostrel: ")
    return message[len("ostrel: "):]


def package_message(path):
    with pytest.raises(ostrel.SetupError) as caught:
        ostrel.Setup.load(path)
    return str(caught.value)


def up_to_the_line(message):
    """A syntax error's message as far as its line: the parsers' own words follow."""
    head, line, _ = message.partition(", column")
    return head if line else message


@pytest.mark.parametrize("name", BROKEN)
def test_broken_setups_are_refused_with_the_tools_message(tool, tmp_path, name):
    path = tmp_path / "setup.json"
    text = BROKEN[name]
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    expected, got = tool_message(tool, path), package_message(path)
    if "malformed JSON" in expected:
        expected, got = up_to_the_line(expected), up_to_the_line(got)
    assert got == expected


@pytest.mark.parametrize("make_path", [lambda tmp: tmp, lambda tmp: tmp / "missing.json"],
                         ids=["a folder", "no such file"])
def test_unreadable_setups_name_the_path_as_the_tool_does(tool, tmp_path, make_path):
    path = make_path(tmp_path)
    assert package_message(path) == tool_message(tool, path)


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
    block = np.array([10, 1 << 27 | 3], np.uint32)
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
    (10 ** 400, "expected a finite number"),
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
    assert e.message in result.stderr.decode()
