// A small C# host: calibrates channels 1 and 2 of the main family, converts a block of two
// frames, then shows the channel check stopping a block whose word carries another channel.
using System;
using Ostrel;

static class DotnetHost
{
    static void Main()
    {
        var calibration = new MainCalibration();
        for (int c = 0; c < 32; ++c) calibration.Gains[c] = new GainPair(0.001, 0.001); // volts per code
        calibration.Offset[1] = 0.5;
        // One frame: channel 1 (list A), then channel 2 (list B).
        var scan = new Scan { ListA = new[] { 1 }, ListB = new[] { 2 } };
        uint[] words = { MainCalibration.Word(1, 1500), MainCalibration.Word(2, -250),
                         MainCalibration.Word(1, 1501), MainCalibration.Word(2, -251) };
        double[] values = calibration.Translate(scan, words);
        Console.WriteLine(string.Join(" ", Array.ConvertAll(values, v => v.ToString("F4", System.Globalization.CultureInfo.InvariantCulture))));
        words[3] = MainCalibration.Word(5, -251);
        try
        {
            calibration.Translate(scan, words);
        }
        catch (ChannelMismatchException mismatch)
        {
            Console.WriteLine("mismatch at frame " + mismatch.Frame + ", position " + mismatch.Position + ": " + mismatch.Message);
        }
    }
}
