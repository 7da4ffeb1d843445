{ A small Pascal host: calibrates channels 1 and 2 of the main family, converts a block of two
  frames, then shows the channel check stopping a block whose word carries another channel. }
program PascalHost;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  OstrelCommon, OstrelMath;

var
  gains: array[0..31] of TGainPair;
  calibration: TCalibrationSet;
  scanList: TScanList;
  words: array[0..3] of UInt32;
  values: array[0..3] of Double;
  text: array[0..OSTREL_MISMATCH_TEXT_SIZE - 1] of AnsiChar;
  c, status: Integer;
begin
  FillChar(calibration, SizeOf(calibration), 0);
  FillChar(scanList, SizeOf(scanList), 0);
  for c := 0 to 31 do
  begin
    gains[c].positiveGain := 0.001; { volts per code }
    gains[c].negativeGain := 0.001;
  end;
  calibration.offset[1] := 0.5;
  calibration.gains := @gains[0];
  { One frame: channel 1 (list A), then channel 2 (list B). }
  scanList.listLength := 1;
  scanList.listA[0] := 1;
  scanList.listB[0] := 2;
  words[0] := OstrelMainWord(1, 1500);
  words[1] := OstrelMainWord(2, -250);
  words[2] := OstrelMainWord(1, 1501);
  words[3] := OstrelMainWord(2, -251);
  status := ostrelMath_translateResults(@calibration, @scanList, nil, @words[0], @values[0], 2, text);
  WriteLn('status ', status, ': ', values[0]:0:4, ' ', values[1]:0:4, ' ', values[2]:0:4, ' ',
    values[3]:0:4);
  words[3] := OstrelMainWord(5, -251);
  status := ostrelMath_translateResults(@calibration, @scanList, nil, @words[0], @values[0], 2, text);
  if status = ChannelMismatchError then
    WriteLn('mismatch: ', OstrelTextToUtf8(text));
end.
