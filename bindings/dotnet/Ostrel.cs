// The libraries for .NET hosts: P/Invoke declarations of every export with the records they read
// (blittable structs to the byte layouts of the C headers, sizes checked when the class is first
// used), and safe wrappers that take arrays and return values, or throw ChannelMismatchException
// with the frame, the position and the library's message decoded from Windows-1251.
//
// The exports are bound by name from ostrel_math / ostrelm_math (ostrel_math.dll on Windows,
// libostrel_math.so elsewhere). They use stdcall on 32-bit Windows; on every other platform .NET
// takes StdCall as the platform's one C convention, so one declaration serves all of them.
// The records that hold a pointer (CalibrationSet, LyraCalibrationSet) differ between 32-bit and
// 64-bit processes: CalibrationSet's sequential 4-byte packing gives both layouts; the LYRA
// record has a padding word on 64-bit builds only, so it is declared once per width.
//
// Compile with any C# compiler (mcs, csc) as part of a host, or as a library:
//   mcs -unsafe -target:library -out:Ostrel.dll Ostrel.cs
using System;
using System.Runtime.InteropServices;

namespace Ostrel
{
    public static class Status
    {
        public const int Success = 0;
        public const int ChannelMismatchError = -1074000369; // 0xBFFC0E0F
        public const int InvalidArgumentError = -1074000368; // 0xBFFC0E10
    }

    public static class Limits
    {
        public const int MainChannels = 32;
        public const int MainListCapacity = 256;
        public const int LyraChannels = 16;
        public const int LyraBreakpoints = 10;
        public const int RangeChannels = 32;
        public const int RangeCount = 3;
        public const int RangeGroups = 4;
        public const int RangeListCapacity = 1024;
        public const int MismatchTextSize = 39;
        public const int CheckTextSize = 10;
        public const int CheckPasses = 0;
        public const int CheckFails = 1;
        // The fill value of left-out positions, 1e32, from its bit patterns.
        public static readonly double SkipValue = BitConverter.Int64BitsToDouble(0x4693B8B5B5056E17);
        public static readonly float SkipValueF32 = 1e32f;
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4, Size = 16)]
    public struct GainPair
    {
        public double PositiveGain; // codes >= 0
        public double NegativeGain; // codes < 0
        public GainPair(double positiveGain, double negativeGain)
        {
            PositiveGain = positiveGain;
            NegativeGain = negativeGain;
        }
    }

    // 264 bytes in 32-bit processes, 268 in 64-bit ones.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public unsafe struct CalibrationSet
    {
        public fixed double Offset[32];
        public GainPair* Gains; // the caller's 32 gain pairs
        public int SelectedOnly;
    }

    [StructLayout(LayoutKind.Explicit, Size = 2088)]
    public unsafe struct ScanList
    {
        [FieldOffset(28)] public int ListLength;
        [FieldOffset(40)] public fixed int ListA[256];
        [FieldOffset(1064)] public fixed int ListB[256];
    }

    [StructLayout(LayoutKind.Explicit, Size = 276)]
    public unsafe struct LyraCalibrationSet32
    {
        [FieldOffset(0)] public fixed double Offset[32];
        [FieldOffset(256)] public int Gains; // the 32-bit address of one f64 gain per channel
        [FieldOffset(260)] public int SelectedOnly;
        [FieldOffset(264)] public double CodeScale;
        [FieldOffset(272)] public int LinearityOff;
    }

    [StructLayout(LayoutKind.Explicit, Size = 284)]
    public unsafe struct LyraCalibrationSet64
    {
        [FieldOffset(0)] public fixed double Offset[32];
        [FieldOffset(256)] public long Gains; // the 64-bit address of one f64 gain per channel
        [FieldOffset(264)] public int SelectedOnly;
        [FieldOffset(272)] public double CodeScale;
        [FieldOffset(280)] public int LinearityOff;
    }

    [StructLayout(LayoutKind.Explicit, Size = 2696)]
    public unsafe struct LinearityTable
    {
        [FieldOffset(776)] public fixed double Coefficient[16 * 10]; // [channel * 10 + k]
        [FieldOffset(2056)] public fixed int Breakpoint[16 * 10];
    }

    [StructLayout(LayoutKind.Explicit, Size = 772)]
    public unsafe struct RangeOffsetTable
    {
        [FieldOffset(0)] public fixed double Offset[3 * 32]; // [range * 32 + channel]
        [FieldOffset(768)] public int SelectedOnly;
    }

    [StructLayout(LayoutKind.Explicit, Size = 1544)]
    public unsafe struct RangeGainTable
    {
        [FieldOffset(8)] public fixed double Pair[3 * 32 * 2]; // gains of [range * 32 + channel]
    }

    [StructLayout(LayoutKind.Explicit, Size = 8236)]
    public unsafe struct RangeScanList
    {
        [FieldOffset(4)] public fixed int GroupRange[4];
        [FieldOffset(32)] public int ListLength;
        [FieldOffset(44)] public fixed int ListA[1024];
        [FieldOffset(4140)] public fixed int ListB[1024];
    }

    // The exports as the libraries declare them.
    public static unsafe class Native
    {
        const string Main = "ostrel_math";
        const string Range = "ostrelm_math";
        const CallingConvention Call = CallingConvention.StdCall;

        [DllImport(Main, CallingConvention = Call)]
        public static extern double ostrelMath_cod2val(CalibrationSet* calibration, uint codeWord, int channelIndex);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_translateResults(CalibrationSet* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, double* values, int frameCount, byte* errorText);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_translateResultsFloat(CalibrationSet* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, float* values, int frameCount, byte* errorText);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_transposeResults(CalibrationSet* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, double** channelValues, int frameCount, byte* errorText);
        // The LYRA record's pointer is that of a LyraCalibrationSet32 or -64, as the process is.
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_lyracod2val(void* calibration, LinearityTable* linearityTable, uint codeWord, int channelIndex, double* value);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_LYRAtranslateResults(LinearityTable* linearityTable, void* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, double* values, int frameCount, byte* errorText);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_LYRAtranslateResultsFloat(LinearityTable* linearityTable, void* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, float* values, int frameCount, byte* errorText);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_LYRAtransposeResults(LinearityTable* linearityTable, void* calibration, ScanList* scanList, ScanList* selection, uint* rawWords, double** channelValues, int frameCount, byte* errorText);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_povCheckValueAbs(double referenceValue, double measuredValue, double tolerance, double* difference);
        [DllImport(Main, CallingConvention = Call)]
        public static extern int ostrelMath_povCheckValueProc(double normalisingValue, double referenceValue, double measuredValue, double permissibleError, byte* toleranceText, byte* reducedErrorText);

        [DllImport(Range, CallingConvention = Call)]
        public static extern double ostrelmMath_cod2val(RangeOffsetTable* offsetTable, RangeGainTable* gainTable, int rangeIndex, uint codeWord, int channelIndex);
        [DllImport(Range, CallingConvention = Call)]
        public static extern int ostrelmMath_translateResults(RangeOffsetTable* offsetTable, RangeGainTable* gainTable, RangeScanList* scanList, RangeScanList* selection, uint* rawWords, double* values, int frameCount, byte* errorText);
        [DllImport(Range, CallingConvention = Call)]
        public static extern int ostrelmMath_translateResultsFloat(RangeOffsetTable* offsetTable, RangeGainTable* gainTable, RangeScanList* scanList, RangeScanList* selection, uint* rawWords, float* values, int frameCount, byte* errorText);
        [DllImport(Range, CallingConvention = Call)]
        public static extern int ostrelmMath_transposeResults(RangeOffsetTable* offsetTable, RangeGainTable* gainTable, RangeScanList* scanList, RangeScanList* selection, uint* rawWords, double** channelValues, int frameCount, byte* errorText);
        [DllImport(Range, CallingConvention = Call)]
        public static extern int ostrelmMath_povCheckValueAbs(double referenceValue, double measuredValue, double tolerance, double* difference);
        [DllImport(Range, CallingConvention = Call)]
        public static extern int ostrelmMath_povCheckValueProc(double normalisingValue, double referenceValue, double measuredValue, double permissibleError, byte* toleranceText, byte* reducedErrorText);

        static Native()
        {
            Layouts.Check();
        }
    }

    // The records' sizes as the C headers pin them, checked once per process.
    public static class Layouts
    {
        public static bool Is64Bit { get { return IntPtr.Size == 8; } }

        public static void Check()
        {
            Expect<GainPair>(16);
            Expect<CalibrationSet>(Is64Bit ? 268 : 264);
            Expect<ScanList>(2088);
            Expect<LyraCalibrationSet32>(276);
            Expect<LyraCalibrationSet64>(284);
            Expect<LinearityTable>(2696);
            Expect<RangeOffsetTable>(772);
            Expect<RangeGainTable>(1544);
            Expect<RangeScanList>(8236);
            if ((int)Marshal.OffsetOf(typeof(CalibrationSet), "SelectedOnly") != (Is64Bit ? 264 : 260))
                throw new InvalidOperationException("CalibrationSet.SelectedOnly is not where ostrel_math.h puts it");
        }

        static void Expect<T>(int bytes)
        {
            int size = Marshal.SizeOf(typeof(T));
            if (size != bytes)
                throw new InvalidOperationException(typeof(T).Name + " is " + size + " bytes, not " + bytes);
        }
    }

    // The libraries' Windows-1251 text decoded, without relying on the runtime's code pages.
    public static class Cp1251
    {
        static readonly char[] High = (
            "\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F" +
            "\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\uFFFD\u2122\u0459\u203A\u045A\u045C\u045B\u045F" +
            "\u00A0\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407" +
            "\u00B0\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457").ToCharArray();

        public static unsafe string Decode(byte* text, int capacity)
        {
            var decoded = new System.Text.StringBuilder();
            for (int i = 0; i < capacity && text[i] != 0; ++i)
            {
                byte b = text[i];
                decoded.Append(b < 0x80 ? (char)b : b < 0xC0 ? High[b - 0x80] : (char)(0x0410 + b - 0xC0));
            }
            return decoded.ToString();
        }
    }

    // A converted word whose channel tag disagrees with the scan list. The values before it were
    // written; Frame and Position (counted from 0 in the call's block) say where it stands.
    public class ChannelMismatchException : Exception
    {
        public int Frame { get; private set; }
        public int Position { get; private set; }
        public int WordIndex { get; private set; }
        // The call's output as it stands: double[] or float[] of a translation, double[][] of a
        // transposition, the values before the mismatch written.
        public object Values { get; private set; }
        public ChannelMismatchException(string message, int frame, int position, int wordIndex, object values)
            : base(message)
        {
            Frame = frame;
            Position = position;
            WordIndex = wordIndex;
            Values = values;
        }
    }

    public struct AbsCheck
    {
        public bool Fails;
        public double Difference;
    }

    public struct ProcCheck
    {
        public bool Fails;
        public string ToleranceText;
        public string ReducedErrorText;
    }

    // The scan lists and selection of a block: channel numbers at the frame's positions. Main and
    // range frames alternate ListA and ListB; a LYRA frame is ListA alone.
    public sealed class Scan
    {
        public int[] ListA = new int[0];
        public int[] ListB = new int[0];
        public int[] SelectionA; // null: every position converted
        public int[] SelectionB;
        public int[] GroupRange = new int[4]; // the range family only

        public int Length { get { return ListA.Length; } }

        internal unsafe void Fill(ScanList* list, ScanList* selection)
        {
            *list = new ScanList();
            *selection = new ScanList();
            list->ListLength = ListA.Length;
            for (int i = 0; i < Math.Min(ListA.Length, 256); ++i) list->ListA[i] = ListA[i];
            for (int i = 0; i < Math.Min(ListB.Length, 256); ++i) list->ListB[i] = ListB[i];
            if (SelectionA == null) return;
            for (int i = 0; i < Math.Min(SelectionA.Length, 256); ++i) selection->ListA[i] = SelectionA[i];
            for (int i = 0; i < Math.Min(SelectionB == null ? 0 : SelectionB.Length, 256); ++i) selection->ListB[i] = SelectionB[i];
        }

        internal unsafe void Fill(RangeScanList* list, RangeScanList* selection)
        {
            *list = new RangeScanList();
            *selection = new RangeScanList();
            list->ListLength = ListA.Length;
            for (int g = 0; g < 4; ++g) list->GroupRange[g] = GroupRange[g];
            for (int i = 0; i < Math.Min(ListA.Length, 1024); ++i) list->ListA[i] = ListA[i];
            for (int i = 0; i < Math.Min(ListB.Length, 1024); ++i) list->ListB[i] = ListB[i];
            if (SelectionA == null) return;
            for (int i = 0; i < Math.Min(SelectionA.Length, 1024); ++i) selection->ListA[i] = SelectionA[i];
            for (int i = 0; i < Math.Min(SelectionB == null ? 0 : SelectionB.Length, 1024); ++i) selection->ListB[i] = SelectionB[i];
        }

        // The channel number of each position of a frame, and whether it is converted.
        internal int Positions(bool lyra) { return lyra ? ListA.Length : 2 * ListA.Length; }

        internal int ChannelAt(int position, bool lyra)
        {
            if (lyra) return ListA[position];
            return position % 2 == 0 ? ListA[position / 2] : ListB[position / 2];
        }

        internal bool Converted(int position, bool lyra)
        {
            if (SelectionA == null) return true;
            if (lyra) return SelectionA[position] != 0;
            return (position % 2 == 0 ? SelectionA[position / 2] : SelectionB[position / 2]) != 0;
        }
    }

    // The verification checks, which both libraries export alike: the verdict with the
    // difference, or with the two report texts decoded.
    static class Checks
    {
        internal unsafe delegate int AbsExport(double reference, double measured, double tolerance, double* difference);
        internal unsafe delegate int ProcExport(double normalising, double reference, double measured, double permissible, byte* toleranceText, byte* reducedErrorText);

        internal static unsafe AbsCheck Abs(AbsExport export, double reference, double measured, double tolerance)
        {
            double difference;
            int verdict = export(reference, measured, tolerance, &difference);
            return new AbsCheck { Fails = verdict == Limits.CheckFails, Difference = difference };
        }

        internal static unsafe ProcCheck Proc(ProcExport export, double normalising, double reference, double measured, double permissible)
        {
            byte* tolerance = stackalloc byte[Limits.CheckTextSize];
            byte* error = stackalloc byte[Limits.CheckTextSize];
            int verdict = export(normalising, reference, measured, permissible, tolerance, error);
            return new ProcCheck
            {
                Fails = verdict == Limits.CheckFails,
                ToleranceText = Cp1251.Decode(tolerance, Limits.CheckTextSize),
                ReducedErrorText = Cp1251.Decode(error, Limits.CheckTextSize)
            };
        }
    }

    // What the wrappers share: statuses turned into exceptions, block sizes, the mismatch's place.
    static class Blocks
    {
        internal static int Frames(Scan scan, uint[] words, bool lyra)
        {
            int positions = scan.Positions(lyra);
            if (positions == 0) return 0;
            if (words.Length % positions != 0)
                throw new ArgumentException("the words are not whole frames of " + positions + " positions", "words");
            return words.Length / positions;
        }

        internal static unsafe void Raise(int status, byte* text, Scan scan, uint[] words, bool lyra, int tagShift, string operation, object values = null)
        {
            if (status == Status.Success) return;
            if (status == Status.InvalidArgumentError)
                throw new ArgumentException(operation + ": the library refused the arguments (InvalidArgumentError)");
            if (status != Status.ChannelMismatchError)
                throw new InvalidOperationException(operation + ": unknown status " + status);
            string message = Cp1251.Decode(text, Limits.MismatchTextSize);
            int positions = scan.Positions(lyra);
            for (int i = 0; i < words.Length; ++i)
            {
                int position = i % positions;
                if (!scan.Converted(position, lyra)) continue;
                if ((int)((words[i] >> tagShift) & 31) != scan.ChannelAt(position, lyra) - 1)
                    throw new ChannelMismatchException(message, i / positions, position, i, values);
            }
            throw new ChannelMismatchException(message, -1, -1, -1, values);
        }

        // An array for each wanted channel that has converted positions: its count per frame
        // times the frames.
        internal static double[][] ChannelArrays(Scan scan, bool lyra, int channels, int frames, bool[] wanted)
        {
            int[] counts = Counts(scan, lyra, channels);
            var arrays = new double[channels][];
            for (int c = 0; c < channels; ++c)
                if (counts[c] > 0 && (wanted == null || wanted[c])) arrays[c] = new double[counts[c] * frames];
            return arrays;
        }

        internal static unsafe void Pin(double[][] arrays, GCHandle[] handles, double** pointers)
        {
            for (int c = 0; c < arrays.Length; ++c)
            {
                pointers[c] = null;
                if (arrays[c] == null) continue;
                handles[c] = GCHandle.Alloc(arrays[c], GCHandleType.Pinned);
                pointers[c] = (double*)handles[c].AddrOfPinnedObject();
            }
        }

        internal static void Unpin(GCHandle[] handles)
        {
            foreach (var handle in handles)
                if (handle.IsAllocated) handle.Free();
        }

        // Each channel's count of converted positions per frame.
        internal static int[] Counts(Scan scan, bool lyra, int channels)
        {
            var counts = new int[channels];
            for (int p = 0; p < scan.Positions(lyra); ++p)
            {
                int channel = scan.ChannelAt(p, lyra);
                if (scan.Converted(p, lyra) && channel >= 1 && channel <= channels) ++counts[channel - 1];
            }
            return counts;
        }
    }

    // The main family and the LYRA module (ostrel_math).
    public sealed class MainCalibration
    {
        public double[] Offset = new double[32];
        public GainPair[] Gains = new GainPair[32];

        public static uint Word(int channel, int code)
        {
            return ((uint)(channel - 1) << 27) | ((uint)code & 0xFFFFFF);
        }

        unsafe void Fill(CalibrationSet* record, GainPair* gains, bool selectedOnly)
        {
            *record = new CalibrationSet();
            for (int c = 0; c < 32; ++c) record->Offset[c] = Offset[c];
            record->Gains = gains;
            record->SelectedOnly = selectedOnly ? 1 : 0;
        }

        public unsafe double Cod2Val(uint codeWord, int channelIndex)
        {
            CalibrationSet record;
            fixed (GainPair* gains = Gains)
            {
                Fill(&record, gains, false);
                return Native.ostrelMath_cod2val(&record, codeWord, channelIndex);
            }
        }

        public unsafe double[] Translate(Scan scan, uint[] words)
        {
            var values = new double[words.Length];
            byte* text = stackalloc byte[64];
            CalibrationSet record;
            ScanList list, selection;
            scan.Fill(&list, &selection);
            int status;
            fixed (GainPair* gains = Gains) fixed (uint* w = words) fixed (double* v = values)
            {
                Fill(&record, gains, scan.SelectionA != null);
                status = Native.ostrelMath_translateResults(&record, &list, &selection, w, v, Blocks.Frames(scan, words, false), text);
            }
            Blocks.Raise(status, text, scan, words, false, 27, "ostrelMath_translateResults", values);
            return values;
        }

        public unsafe float[] TranslateFloat(Scan scan, uint[] words)
        {
            var values = new float[words.Length];
            byte* text = stackalloc byte[64];
            CalibrationSet record;
            ScanList list, selection;
            scan.Fill(&list, &selection);
            int status;
            fixed (GainPair* gains = Gains) fixed (uint* w = words) fixed (float* v = values)
            {
                Fill(&record, gains, scan.SelectionA != null);
                status = Native.ostrelMath_translateResultsFloat(&record, &list, &selection, w, v, Blocks.Frames(scan, words, false), text);
            }
            Blocks.Raise(status, text, scan, words, false, 27, "ostrelMath_translateResultsFloat", values);
            return values;
        }

        // One array per channel index (null where `wanted` leaves the channel out, or it has no
        // converted position). The channel comes from the scan list alone: tags are not checked.
        public unsafe double[][] Transpose(Scan scan, uint[] words, bool[] wanted = null)
        {
            int frames = Blocks.Frames(scan, words, false);
            var arrays = Blocks.ChannelArrays(scan, false, 32, frames, wanted);
            var handles = new GCHandle[32];
            double** pointers = stackalloc double*[32];
            CalibrationSet record;
            ScanList list, selection;
            scan.Fill(&list, &selection);
            int status;
            try
            {
                Blocks.Pin(arrays, handles, pointers);
                fixed (GainPair* gains = Gains) fixed (uint* w = words)
                {
                    Fill(&record, gains, scan.SelectionA != null);
                    status = Native.ostrelMath_transposeResults(&record, &list, &selection, w, pointers, frames, null);
                }
            }
            finally
            {
                Blocks.Unpin(handles);
            }
            Blocks.Raise(status, null, scan, words, false, 27, "ostrelMath_transposeResults");
            return arrays;
        }

        public static unsafe AbsCheck CheckAbs(double reference, double measured, double tolerance)
        {
            return Checks.Abs(Native.ostrelMath_povCheckValueAbs, reference, measured, tolerance);
        }

        public static unsafe ProcCheck CheckProc(double normalising, double reference, double measured, double permissible)
        {
            return Checks.Proc(Native.ostrelMath_povCheckValueProc, normalising, reference, measured, permissible);
        }
    }

    public sealed class LyraCalibration
    {
        public double[] Offset = new double[16];
        public double[] Gains = new double[16];
        public double CodeScale = 1;
        public bool LinearityOff;
        public double[,] Coefficient = new double[16, 10];
        public int[,] Breakpoint = new int[16, 10];

        unsafe void Fill(LinearityTable* table)
        {
            *table = new LinearityTable();
            for (int c = 0; c < 16; ++c)
                for (int k = 0; k < 10; ++k)
                {
                    table->Coefficient[c * 10 + k] = Coefficient[c, k];
                    table->Breakpoint[c * 10 + k] = Breakpoint[c, k];
                }
        }

        // The record of this process's width, in the caller's storage for both.
        unsafe void* Fill(LyraCalibrationSet32* record32, LyraCalibrationSet64* record64, double* gains, bool selectedOnly)
        {
            if (Layouts.Is64Bit)
            {
                *record64 = new LyraCalibrationSet64();
                for (int c = 0; c < 16; ++c) record64->Offset[c] = Offset[c];
                record64->Gains = (long)gains;
                record64->SelectedOnly = selectedOnly ? 1 : 0;
                record64->CodeScale = CodeScale;
                record64->LinearityOff = LinearityOff ? 1 : 0;
                return record64;
            }
            *record32 = new LyraCalibrationSet32();
            for (int c = 0; c < 16; ++c) record32->Offset[c] = Offset[c];
            record32->Gains = (int)gains;
            record32->SelectedOnly = selectedOnly ? 1 : 0;
            record32->CodeScale = CodeScale;
            record32->LinearityOff = LinearityOff ? 1 : 0;
            return record32;
        }

        // Throws ArgumentException where the module cannot convert (a channel index outside
        // 0..15, a code without a level).
        public unsafe double Cod2Val(uint codeWord, int channelIndex)
        {
            double value = 0;
            int status;
            LinearityTable table;
            LyraCalibrationSet32 record32;
            LyraCalibrationSet64 record64;
            Fill(&table);
            fixed (double* gains = Gains)
                status = Native.ostrelMath_lyracod2val(Fill(&record32, &record64, gains, false), &table, codeWord, channelIndex, &value);
            Blocks.Raise(status, null, null, null, true, 27, "ostrelMath_lyracod2val");
            return value;
        }

        public unsafe double[] Translate(Scan scan, uint[] words)
        {
            var values = new double[words.Length];
            byte* text = stackalloc byte[64];
            LinearityTable table;
            LyraCalibrationSet32 record32;
            LyraCalibrationSet64 record64;
            ScanList list, selection;
            Fill(&table);
            scan.Fill(&list, &selection);
            int status;
            fixed (double* gains = Gains) fixed (uint* w = words) fixed (double* v = values)
                status = Native.ostrelMath_LYRAtranslateResults(&table, Fill(&record32, &record64, gains, scan.SelectionA != null), &list, &selection, w, v, Blocks.Frames(scan, words, true), text);
            Blocks.Raise(status, text, scan, words, true, 27, "ostrelMath_LYRAtranslateResults", values);
            return values;
        }

        public unsafe float[] TranslateFloat(Scan scan, uint[] words)
        {
            var values = new float[words.Length];
            byte* text = stackalloc byte[64];
            LinearityTable table;
            LyraCalibrationSet32 record32;
            LyraCalibrationSet64 record64;
            ScanList list, selection;
            Fill(&table);
            scan.Fill(&list, &selection);
            int status;
            fixed (double* gains = Gains) fixed (uint* w = words) fixed (float* v = values)
                status = Native.ostrelMath_LYRAtranslateResultsFloat(&table, Fill(&record32, &record64, gains, scan.SelectionA != null), &list, &selection, w, v, Blocks.Frames(scan, words, true), text);
            Blocks.Raise(status, text, scan, words, true, 27, "ostrelMath_LYRAtranslateResultsFloat", values);
            return values;
        }

        // One array per module channel index; every converted word's tag is checked.
        public unsafe double[][] Transpose(Scan scan, uint[] words, bool[] wanted = null)
        {
            int frames = Blocks.Frames(scan, words, true);
            var arrays = Blocks.ChannelArrays(scan, true, 16, frames, wanted);
            var handles = new GCHandle[16];
            double** pointers = stackalloc double*[16];
            byte* text = stackalloc byte[64];
            LinearityTable table;
            LyraCalibrationSet32 record32;
            LyraCalibrationSet64 record64;
            ScanList list, selection;
            Fill(&table);
            scan.Fill(&list, &selection);
            int status;
            try
            {
                Blocks.Pin(arrays, handles, pointers);
                fixed (double* gains = Gains) fixed (uint* w = words)
                    status = Native.ostrelMath_LYRAtransposeResults(&table, Fill(&record32, &record64, gains, scan.SelectionA != null), &list, &selection, w, pointers, frames, text);
            }
            finally
            {
                Blocks.Unpin(handles);
            }
            Blocks.Raise(status, text, scan, words, true, 27, "ostrelMath_LYRAtransposeResults", arrays);
            return arrays;
        }
    }

    // The range family (ostrelm_math).
    public sealed class RangeCalibration
    {
        public double[,] Offset = new double[3, 32];
        public GainPair[,] Gains = new GainPair[3, 32];

        public static uint Word(int channel, int code)
        {
            return ((uint)(channel - 1) << 18) | ((uint)code & 0x3FFFF);
        }

        unsafe void Fill(RangeOffsetTable* offsets, RangeGainTable* gains, bool selectedOnly)
        {
            *offsets = new RangeOffsetTable();
            *gains = new RangeGainTable();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 32; ++c)
                {
                    offsets->Offset[r * 32 + c] = Offset[r, c];
                    gains->Pair[(r * 32 + c) * 2] = Gains[r, c].PositiveGain;
                    gains->Pair[(r * 32 + c) * 2 + 1] = Gains[r, c].NegativeGain;
                }
            offsets->SelectedOnly = selectedOnly ? 1 : 0;
        }

        public unsafe double Cod2Val(int rangeIndex, uint codeWord, int channelIndex)
        {
            RangeOffsetTable offsets;
            RangeGainTable gains;
            Fill(&offsets, &gains, false);
            return Native.ostrelmMath_cod2val(&offsets, &gains, rangeIndex, codeWord, channelIndex);
        }

        public unsafe double[] Translate(Scan scan, uint[] words)
        {
            var values = new double[words.Length];
            byte* text = stackalloc byte[64];
            RangeOffsetTable offsets;
            RangeGainTable gains;
            RangeScanList list, selection;
            Fill(&offsets, &gains, scan.SelectionA != null);
            scan.Fill(&list, &selection);
            int status;
            fixed (uint* w = words) fixed (double* v = values)
                status = Native.ostrelmMath_translateResults(&offsets, &gains, &list, &selection, w, v, Blocks.Frames(scan, words, false), text);
            Blocks.Raise(status, text, scan, words, false, 18, "ostrelmMath_translateResults", values);
            return values;
        }

        public unsafe float[] TranslateFloat(Scan scan, uint[] words)
        {
            var values = new float[words.Length];
            byte* text = stackalloc byte[64];
            RangeOffsetTable offsets;
            RangeGainTable gains;
            RangeScanList list, selection;
            Fill(&offsets, &gains, scan.SelectionA != null);
            scan.Fill(&list, &selection);
            int status;
            fixed (uint* w = words) fixed (float* v = values)
                status = Native.ostrelmMath_translateResultsFloat(&offsets, &gains, &list, &selection, w, v, Blocks.Frames(scan, words, false), text);
            Blocks.Raise(status, text, scan, words, false, 18, "ostrelmMath_translateResultsFloat", values);
            return values;
        }

        // One array per channel index; every converted word's tag is checked.
        public unsafe double[][] Transpose(Scan scan, uint[] words, bool[] wanted = null)
        {
            int frames = Blocks.Frames(scan, words, false);
            var arrays = Blocks.ChannelArrays(scan, false, 32, frames, wanted);
            var handles = new GCHandle[32];
            double** pointers = stackalloc double*[32];
            byte* text = stackalloc byte[64];
            RangeOffsetTable offsets;
            RangeGainTable gains;
            RangeScanList list, selection;
            Fill(&offsets, &gains, scan.SelectionA != null);
            scan.Fill(&list, &selection);
            int status;
            try
            {
                Blocks.Pin(arrays, handles, pointers);
                fixed (uint* w = words)
                    status = Native.ostrelmMath_transposeResults(&offsets, &gains, &list, &selection, w, pointers, frames, text);
            }
            finally
            {
                Blocks.Unpin(handles);
            }
            Blocks.Raise(status, text, scan, words, false, 18, "ostrelmMath_transposeResults", arrays);
            return arrays;
        }

        public static unsafe AbsCheck CheckAbs(double reference, double measured, double tolerance)
        {
            return Checks.Abs(Native.ostrelmMath_povCheckValueAbs, reference, measured, tolerance);
        }

        public static unsafe ProcCheck CheckProc(double normalising, double reference, double measured, double permissible)
        {
            return Checks.Proc(Native.ostrelmMath_povCheckValueProc, normalising, reference, measured, permissible);
        }
    }
}
