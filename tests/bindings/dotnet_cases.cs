// The export cases (export_cases.txt) run from C# through the safe wrappers of Ostrel.cs, against
// the libraries they bind by name. Prints a line per failed case and the tally; exits 1 if any
// failed.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using Ostrel;

static class DotnetCases
{
    static readonly MainCalibration MainFamily = new MainCalibration();
    static readonly LyraCalibration Lyra = new LyraCalibration();
    static readonly RangeCalibration Range = new RangeCalibration();
    static int passed, failed;

    static void BuildRecords()
    {
        for (int c = 0; c < 32; ++c)
        {
            MainFamily.Gains[c] = new GainPair(1 + c / 8.0, 2 + c / 8.0);
            MainFamily.Offset[c] = c / 4.0;
            for (int r = 0; r < 3; ++r)
            {
                Range.Gains[r, c] = new GainPair(1 + r + c / 8.0, 2 + r + c / 8.0);
                Range.Offset[r, c] = r + c / 4.0;
            }
        }
        for (int c = 0; c < 16; ++c)
        {
            Lyra.Gains[c] = 1 + c / 8.0;
            Lyra.Offset[c] = c / 4.0;
            Lyra.Coefficient[c, 0] = 1;
        }
        Lyra.CodeScale = 256;
        Lyra.Breakpoint[0, 0] = -2;
        Lyra.Breakpoint[0, 1] = 6;
        Lyra.Coefficient[0, 0] = 2;
        Lyra.Coefficient[0, 1] = 6;
    }

    // Fields separated by `separator` outside double quotes, each trimmed.
    static string[] Split(string line, char separator)
    {
        var fields = new List<string>();
        var field = new System.Text.StringBuilder();
        bool quoted = false;
        foreach (char ch in line)
        {
            if (ch == '"') quoted = !quoted;
            if (ch == separator && !quoted)
            {
                fields.Add(field.ToString().Trim());
                field.Clear();
            }
            else
                field.Append(ch);
        }
        fields.Add(field.ToString().Trim());
        return fields.ToArray();
    }

    static string Unquoted(string text) { return text.Substring(1, text.Length - 2); }

    static double Number(string text)
    {
        if (text == "nan") return double.NaN;
        if (text == "skip") return Limits.SkipValue;
        return double.Parse(text, CultureInfo.InvariantCulture);
    }

    static double[] Numbers(string text)
    {
        return text.Length == 0 ? new double[0] : Split(text, ',').Select(Number).ToArray();
    }

    static uint Word(string family, string text)
    {
        if (text.StartsWith("0x")) return uint.Parse(text.Substring(2), NumberStyles.HexNumber);
        var parts = text.Split(':');
        int channel = int.Parse(parts[0]), code = int.Parse(parts[1]);
        return family == "range" ? RangeCalibration.Word(channel, code) : MainCalibration.Word(channel, code);
    }

    static int[] List(string text)
    {
        if (text.StartsWith("*")) return Enumerable.Repeat(1, int.Parse(text.Substring(1))).ToArray();
        return Split(text, ',').Select(int.Parse).ToArray();
    }

    static Scan ScanOf(string listA, string listB, string selectionA, string selectionB)
    {
        var scan = new Scan { ListA = List(listA), ListB = listB == "-" ? new int[0] : List(listB) };
        if (selectionA != "-")
        {
            scan.SelectionA = List(selectionA);
            scan.SelectionB = selectionB == "-" ? null : List(selectionB);
        }
        scan.GroupRange = new[] { 0, 1, 2, 0 };
        return scan;
    }

    // The same number, bit for bit (NaN: any NaN).
    static bool Same(double a, double b)
    {
        if (double.IsNaN(a) || double.IsNaN(b)) return double.IsNaN(a) && double.IsNaN(b);
        return BitConverter.DoubleToInt64Bits(a) == BitConverter.DoubleToInt64Bits(b);
    }

    // `written` against the listed values, every element after them still zero (the wrappers'
    // fresh arrays).
    static bool Holds(double[] written, double[] expected)
    {
        if (written == null) return expected.Length == 0;
        for (int i = 0; i < written.Length; ++i)
            if (!Same(written[i], i < expected.Length ? expected[i] : 0.0)) return false;
        return written.Length >= expected.Length;
    }

    static void Report(bool ok, string line, string what)
    {
        if (ok) { ++passed; return; }
        ++failed;
        Console.WriteLine("FAILED: " + line);
        Console.WriteLine("  " + what);
    }

    // Runs `call`, returning its status word and what it left: the output, or the mismatch's.
    static string Outcome(Func<object> call, out object output, out string message)
    {
        message = "";
        try
        {
            output = call();
            return "ok";
        }
        catch (ChannelMismatchException mismatch)
        {
            output = mismatch.Values;
            message = mismatch.Message;
            return "mismatch";
        }
        catch (ArgumentException)
        {
            output = null;
            return "refused";
        }
    }

    static void Translate(string[] f, string line)
    {
        string family = f[1];
        bool f32 = f[2] == "f32";
        Scan scan = ScanOf(f[3], f[4], f[5], f[6]);
        uint[] words = Split(f[7], ',').Select(w => Word(family, w)).ToArray();
        // A refused call gets whole frames, so that the library, not the wrapper, refuses it.
        if (f[8] == "refused") words = Enumerable.Repeat(words[0], family == "lyra" ? scan.Length : 2 * scan.Length).ToArray();
        Func<object> call;
        if (family == "main")
            call = f32 ? (Func<object>)(() => MainFamily.TranslateFloat(scan, words)) : () => MainFamily.Translate(scan, words);
        else if (family == "lyra")
            call = f32 ? (Func<object>)(() => Lyra.TranslateFloat(scan, words)) : () => Lyra.Translate(scan, words);
        else
            call = f32 ? (Func<object>)(() => Range.TranslateFloat(scan, words)) : () => Range.Translate(scan, words);
        object output;
        string message;
        string status = Outcome(call, out output, out message);
        double[] expected = Numbers(f[9]);
        if (f32) expected = expected.Select(v => (double)(float)v).ToArray();
        double[] written = output == null ? null
            : f32 ? ((float[])output).Select(v => (double)v).ToArray() : (double[])output;
        bool ok = status == f[8] && Holds(written, expected) && message == Unquoted(f[10]);
        Report(ok, line, "status " + status + ", message \"" + message + "\"");
    }

    static void Transpose(string[] f, string line)
    {
        string family = f[1];
        Scan scan = ScanOf(f[2], f[3], f[4], f[5]);
        uint[] words = Split(f[6], ',').Select(w => Word(family, w)).ToArray();
        var expected = new Dictionary<int, double[]>();
        foreach (string channel in Split(f[8], ' '))
        {
            var parts = channel.Split('=');
            expected[int.Parse(parts[0]) - 1] = Numbers(parts[1]);
        }
        int channels = family == "lyra" ? 16 : 32;
        var wanted = Enumerable.Range(0, channels).Select(expected.ContainsKey).ToArray();
        Func<object> call;
        if (family == "main") call = () => MainFamily.Transpose(scan, words, wanted);
        else if (family == "lyra") call = () => Lyra.Transpose(scan, words, wanted);
        else call = () => Range.Transpose(scan, words, wanted);
        object output;
        string message;
        string status = Outcome(call, out output, out message);
        var arrays = (double[][])output;
        bool ok = status == f[7] && message == Unquoted(f[9]) && arrays != null;
        for (int c = 0; ok && c < channels; ++c)
            ok = Holds(arrays[c], expected.ContainsKey(c) ? expected[c] : new double[0]);
        Report(ok, line, "status " + status + ", message \"" + message + "\"");
    }

    static void Run(string line)
    {
        string[] f = Split(line, ';');
        switch (f[0])
        {
            case "cod2val":
            {
                double got = MainFamily.Cod2Val(Word("main", f[3]), int.Parse(f[2]));
                Report(Same(got, Number(f[4])), line, "got " + got.ToString("R", CultureInfo.InvariantCulture));
                break;
            }
            case "rangecod2val":
            {
                double got = Range.Cod2Val(int.Parse(f[1]), Word("range", f[3]), int.Parse(f[2]));
                Report(Same(got, Number(f[4])), line, "got " + got.ToString("R", CultureInfo.InvariantCulture));
                break;
            }
            case "lyracod2val":
            {
                Lyra.LinearityOff = f[1] == "1";
                object output;
                string message;
                string status = Outcome(() => Lyra.Cod2Val(Word("lyra", f[3]), int.Parse(f[2])), out output, out message);
                Lyra.LinearityOff = false;
                bool ok = status == f[4] && (f[5] == "-" ? output == null : Same((double)output, Number(f[5])));
                Report(ok, line, "status " + status);
                break;
            }
            case "translate": Translate(f, line); break;
            case "transpose": Transpose(f, line); break;
            case "checkabs":
            {
                AbsCheck main = MainCalibration.CheckAbs(Number(f[1]), Number(f[2]), Number(f[3]));
                AbsCheck range = RangeCalibration.CheckAbs(Number(f[1]), Number(f[2]), Number(f[3]));
                bool fails = f[4] == "1";
                bool ok = main.Fails == fails && range.Fails == fails && Same(main.Difference, Number(f[5]))
                          && Same(range.Difference, Number(f[5]));
                Report(ok, line, "fails " + main.Fails + ", difference " + main.Difference.ToString("R", CultureInfo.InvariantCulture));
                break;
            }
            case "checkproc":
            {
                bool fails = f[5] == "1";
                bool ok = true;
                foreach (ProcCheck check in new[] {
                    MainCalibration.CheckProc(Number(f[1]), Number(f[2]), Number(f[3]), Number(f[4])),
                    RangeCalibration.CheckProc(Number(f[1]), Number(f[2]), Number(f[3]), Number(f[4])) })
                {
                    ok = ok && check.Fails == fails && check.ToleranceText == Unquoted(f[6])
                         && check.ReducedErrorText == Unquoted(f[7]);
                    if (!ok)
                    {
                        Report(false, line, "\"" + check.ToleranceText + "\", \"" + check.ReducedErrorText + "\"");
                        return;
                    }
                }
                Report(true, line, "");
                break;
            }
            default:
                Report(false, line, "unknown case");
                break;
        }
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length != 1)
        {
            Console.WriteLine("usage: dotnet_cases.exe export_cases.txt");
            return 2;
        }
        Layouts.Check();
        BuildRecords();
        foreach (string raw in File.ReadAllLines(arguments[0], System.Text.Encoding.UTF8))
        {
            string line = raw.Trim();
            if (line.Length > 0 && line[0] != '#') Run(line);
        }
        Console.WriteLine("dotnet: " + passed + " passed, " + failed + " failed");
        return failed > 0 ? 1 : 0;
    }
}
