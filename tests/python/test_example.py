"""The example script runs on the sample data and says what the tool says of it."""
import subprocess
import sys

import pytest


def test_the_example_runs_on_the_sample_data(examples, tool, tmp_path):
    result = subprocess.run([sys.executable, str(examples / "python_example.py"), str(tmp_path)],
                            capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    report = subprocess.run([tool, "verify", str(examples / "points.csv")], capture_output=True,
                            text=True).stdout
    assert report.splitlines()[-1] in result.stdout  # "8 points: 6 pass, 2 fail"
    assert "ожидали канал 18, получили 7" in result.stdout
    assert "the same values: True" in result.stdout
    pytest.importorskip("matplotlib")
    assert (tmp_path / "values.png").stat().st_size > 0
