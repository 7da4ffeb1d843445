{ The export cases (export_cases.txt) run from Pascal through the units, against the libraries
  they bind by name. Prints a line per failed case and the tally; exits 1 if any failed. }
program PascalCases;

{$MODE DELPHI}{$H+}

uses
  SysUtils, Math, OstrelCommon, OstrelMath, OstrelmMath;

const
  Untouched = 7777.0;

type
  TFields = array of string;
  TNumbers = array of Double;

var
  Calibration: TCalibrationSet;
  Gains: array[0..31] of TGainPair;
  Lyra: TLyraCalibrationSet;
  LyraGains: array[0..15] of Double;
  Linearity: TLinearityTable;
  RangeOffsets: TRangeOffsetTable;
  RangeGains: TRangeGainTable;
  Passed, Failed: Integer;

procedure BuildRecords;
var
  c, r: Integer;
begin
  FillChar(Calibration, SizeOf(Calibration), 0);
  FillChar(Lyra, SizeOf(Lyra), 0);
  FillChar(Linearity, SizeOf(Linearity), 0);
  FillChar(RangeOffsets, SizeOf(RangeOffsets), 0);
  FillChar(RangeGains, SizeOf(RangeGains), 0);
  for c := 0 to 31 do
  begin
    Gains[c].positiveGain := 1 + c / 8;
    Gains[c].negativeGain := 2 + c / 8;
    Calibration.offset[c] := c / 4;
    for r := 0 to 2 do
    begin
      RangeGains.pair[r, c].positiveGain := 1 + r + c / 8;
      RangeGains.pair[r, c].negativeGain := 2 + r + c / 8;
      RangeOffsets.offset[r, c] := r + c / 4;
    end;
  end;
  Calibration.gains := @Gains[0];
  for c := 0 to 15 do
  begin
    LyraGains[c] := 1 + c / 8;
    Lyra.offset[c] := c / 4;
    Linearity.coefficient[c, 0] := 1;
  end;
  Lyra.gains := @LyraGains[0];
  Lyra.codeScale := 256;
  Linearity.breakpoint[0, 0] := -2;
  Linearity.breakpoint[0, 1] := 6;
  Linearity.coefficient[0, 0] := 2;
  Linearity.coefficient[0, 1] := 6;
end;

{ Fields separated by ';' outside double quotes, each trimmed. }
function SplitFields(const line: string; separator: Char): TFields;
var
  i: Integer;
  quoted: Boolean;
  field: string;
begin
  SetLength(Result, 0);
  field := '';
  quoted := False;
  for i := 1 to Length(line) do
  begin
    if line[i] = '"' then
      quoted := not quoted;
    if (line[i] = separator) and not quoted then
    begin
      SetLength(Result, Length(Result) + 1);
      Result[High(Result)] := Trim(field);
      field := '';
    end
    else
      field := field + line[i];
  end;
  SetLength(Result, Length(Result) + 1);
  Result[High(Result)] := Trim(field);
end;

function Unquoted(const text: string): string;
begin
  Result := Copy(text, 2, Length(text) - 2);
end;

function NumberOf(const text: string): Double;
var
  format: TFormatSettings;
begin
  if text = 'nan' then
    Exit(NaN);
  if text = 'skip' then
    Exit(OstrelSkipValue);
  format := DefaultFormatSettings;
  format.DecimalSeparator := '.';
  Result := StrToFloat(text, format);
end;

function NumbersOf(const text: string): TNumbers;
var
  fields: TFields;
  i: Integer;
begin
  SetLength(Result, 0);
  if text = '' then
    Exit;
  fields := SplitFields(text, ',');
  SetLength(Result, Length(fields));
  for i := 0 to High(fields) do
    Result[i] := NumberOf(fields[i]);
end;

function WordOf(const family, text: string): UInt32;
var
  colon: Integer;
  channel, code: Int32;
begin
  if Copy(text, 1, 2) = '0x' then
    Exit(UInt32(StrToInt64('$' + Copy(text, 3, 8))));
  colon := Pos(':', text);
  channel := StrToInt(Copy(text, 1, colon - 1));
  code := StrToInt(Copy(text, colon + 1, Length(text)));
  if family = 'range' then
    Result := OstrelRangeWord(channel, code)
  else
    Result := OstrelMainWord(channel, code);
end;

function StatusOf(const text: string): Int32;
begin
  if text = 'ok' then
    Result := OSTREL_SUCCESS
  else if text = 'mismatch' then
    Result := ChannelMismatchError
  else
    Result := InvalidArgumentError;
end;

{ The same number, bit for bit (NaN: any NaN). }
function Same(a, b: Double): Boolean;
begin
  if IsNan(a) or IsNan(b) then
    Result := IsNan(a) and IsNan(b)
  else
    Result := (a = b) and ((a <> 0) or (1 / a = 1 / b));
end;

procedure Report(ok: Boolean; const line, what: string);
begin
  if ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAILED: ', line);
    WriteLn('  ', what);
  end;
end;

{ A list field: channel numbers, or "*N" for N entries of channel 1. }
procedure FillList(const text: string; list: PInt32; capacity: Integer; out count: Int32);
var
  fields: TFields;
  i: Integer;
begin
  if Copy(text, 1, 1) = '*' then
  begin
    count := StrToInt(Copy(text, 2, Length(text)));
    for i := 0 to Min(count, capacity) - 1 do
      list[i] := 1;
    Exit;
  end;
  fields := SplitFields(text, ',');
  count := Length(fields);
  for i := 0 to count - 1 do
    list[i] := StrToInt(fields[i]);
end;

type
  TBlockCase = record
    family: string;
    mainList, mainSelection: TScanList;
    rangeList, rangeSelection: TRangeScanList;
    selected: Boolean;
    words: array of UInt32;
    positions: Integer;
  end;

procedure ReadBlock(var b: TBlockCase; const family, listA, listB, selA, selB, words: string);
var
  count: Int32;
  fields: TFields;
  i: Integer;
begin
  b.family := family;
  FillChar(b.mainList, SizeOf(b.mainList), 0);
  FillChar(b.mainSelection, SizeOf(b.mainSelection), 0);
  FillChar(b.rangeList, SizeOf(b.rangeList), 0);
  FillChar(b.rangeSelection, SizeOf(b.rangeSelection), 0);
  b.selected := selA <> '-';
  if family = 'range' then
  begin
    FillList(listA, @b.rangeList.listA[0], 1024, count);
    FillList(listB, @b.rangeList.listB[0], 1024, count);
    b.rangeList.listLength := count;
    b.rangeList.groupRange[0] := 0;
    b.rangeList.groupRange[1] := 1;
    b.rangeList.groupRange[2] := 2;
    b.rangeList.groupRange[3] := 0;
    if b.selected then
    begin
      FillList(selA, @b.rangeSelection.listA[0], 1024, count);
      FillList(selB, @b.rangeSelection.listB[0], 1024, count);
    end;
  end
  else
  begin
    FillList(listA, @b.mainList.listA[0], 256, count);
    if listB <> '-' then
      FillList(listB, @b.mainList.listB[0], 256, count);
    b.mainList.listLength := count;
    if b.selected then
    begin
      FillList(selA, @b.mainSelection.listA[0], 256, count);
      FillList(selB, @b.mainSelection.listB[0], 256, count);
    end;
  end;
  fields := SplitFields(words, ',');
  SetLength(b.words, Length(fields));
  for i := 0 to High(fields) do
    b.words[i] := WordOf(family, fields[i]);
  Calibration.selectedOnly := Ord(b.selected);
  Lyra.selectedOnly := Ord(b.selected);
  RangeOffsets.selectedOnly := Ord(b.selected);
end;

function FramesOf(const b: TBlockCase): Int32;
var
  positions: Int32;
begin
  if b.family = 'range' then
    positions := 2 * b.rangeList.listLength
  else if b.family = 'lyra' then
    positions := b.mainList.listLength
  else
    positions := 2 * b.mainList.listLength;
  if (positions = 0) or (positions > 2048) then
    Result := 1
  else
    Result := Length(b.words) div positions;
end;

procedure RunTranslate(const f: TFields; const line: string);
var
  b: TBlockCase;
  expected: TNumbers;
  values: array of Double;
  floats: array of Single;
  text: array[0..63] of AnsiChar;
  status, i, frames: Int32;
  message: string;
  ok: Boolean;
  got: Double;
  narrowed: Single;
begin
  ReadBlock(b, f[1], f[3], f[4], f[5], f[6], f[7]);
  expected := NumbersOf(f[9]);
  frames := FramesOf(b);
  SetLength(values, Length(b.words) + 1);
  SetLength(floats, Length(b.words) + 1);
  for i := 0 to High(values) do
  begin
    values[i] := Untouched;
    floats[i] := Untouched;
  end;
  FillChar(text, SizeOf(text), 0);
  if f[1] = 'main' then
  begin
    if f[2] = 'f64' then
      status := ostrelMath_translateResults(@Calibration, @b.mainList, @b.mainSelection,
        @b.words[0], @values[0], frames, text)
    else
      status := ostrelMath_translateResultsFloat(@Calibration, @b.mainList, @b.mainSelection,
        @b.words[0], @floats[0], frames, text);
  end
  else if f[1] = 'lyra' then
  begin
    if f[2] = 'f64' then
      status := ostrelMath_LYRAtranslateResults(@Linearity, @Lyra, @b.mainList, @b.mainSelection,
        @b.words[0], @values[0], frames, text)
    else
      status := ostrelMath_LYRAtranslateResultsFloat(@Linearity, @Lyra, @b.mainList,
        @b.mainSelection, @b.words[0], @floats[0], frames, text);
  end
  else
  begin
    if f[2] = 'f64' then
      status := ostrelmMath_translateResults(@RangeOffsets, @RangeGains, @b.rangeList,
        @b.rangeSelection, @b.words[0], @values[0], frames, text)
    else
      status := ostrelmMath_translateResultsFloat(@RangeOffsets, @RangeGains, @b.rangeList,
        @b.rangeSelection, @b.words[0], @floats[0], frames, text);
  end;
  ok := status = StatusOf(f[8]);
  for i := 0 to High(values) do
  begin
    if f[2] = 'f64' then
      got := values[i]
    else
      got := floats[i];
    if i < Length(expected) then
    begin
      narrowed := expected[i];
      if f[2] = 'f32' then
        ok := ok and Same(got, narrowed)
      else
        ok := ok and Same(got, expected[i]);
    end
    else
      ok := ok and Same(got, Untouched);
  end;
  message := OstrelTextToUtf8(text);
  ok := ok and (message = Unquoted(f[10]));
  Report(ok, line, Format('status %d, message "%s"', [status, message]));
end;

procedure RunTranspose(const f: TFields; const line: string);
var
  b: TBlockCase;
  wanted: TFields;
  arrays: array[0..31] of array of Double;
  pointers: TChannelValues;
  expected: array[0..31] of TNumbers;
  text: array[0..63] of AnsiChar;
  status, i, c, frames: Int32;
  ok: Boolean;
  message: string;
  equals: Integer;
begin
  ReadBlock(b, f[1], f[2], f[3], f[4], f[5], f[6]);
  frames := FramesOf(b);
  for c := 0 to 31 do
  begin
    pointers[c] := nil;
    SetLength(expected[c], 0);
    SetLength(arrays[c], 0);
  end;
  wanted := SplitFields(f[8], ' ');
  for i := 0 to High(wanted) do
  begin
    equals := Pos('=', wanted[i]);
    c := StrToInt(Copy(wanted[i], 1, equals - 1)) - 1;
    expected[c] := NumbersOf(Copy(wanted[i], equals + 1, Length(wanted[i])));
    SetLength(arrays[c], frames + 1);
    for equals := 0 to High(arrays[c]) do
      arrays[c][equals] := Untouched;
    pointers[c] := @arrays[c][0];
  end;
  FillChar(text, SizeOf(text), 0);
  if f[1] = 'main' then
    status := ostrelMath_transposeResults(@Calibration, @b.mainList, @b.mainSelection,
      @b.words[0], @pointers, frames, text)
  else if f[1] = 'lyra' then
    status := ostrelMath_LYRAtransposeResults(@Linearity, @Lyra, @b.mainList, @b.mainSelection,
      @b.words[0], @pointers, frames, text)
  else
    status := ostrelmMath_transposeResults(@RangeOffsets, @RangeGains, @b.rangeList,
      @b.rangeSelection, @b.words[0], @pointers, frames, text);
  ok := status = StatusOf(f[7]);
  for c := 0 to 31 do
    for i := 0 to High(arrays[c]) do
      if i < Length(expected[c]) then
        ok := ok and Same(arrays[c][i], expected[c][i])
      else
        ok := ok and Same(arrays[c][i], Untouched);
  message := OstrelTextToUtf8(text);
  ok := ok and (message = Unquoted(f[9]));
  Report(ok, line, Format('status %d, message "%s"', [status, message]));
end;

procedure RunCase(const line: string);
var
  f: TFields;
  got, difference: Double;
  status, verdict: Int32;
  tolerance, error: array[0..31] of AnsiChar;
  ok: Boolean;
begin
  f := SplitFields(line, ';');
  if f[0] = 'cod2val' then
  begin
    got := ostrelMath_cod2val(@Calibration, WordOf('main', f[3]), StrToInt(f[2]));
    Report(Same(got, NumberOf(f[4])), line, Format('got %g', [got]));
  end
  else if f[0] = 'rangecod2val' then
  begin
    got := ostrelmMath_cod2val(@RangeOffsets, @RangeGains, StrToInt(f[1]), WordOf('range', f[3]),
      StrToInt(f[2]));
    Report(Same(got, NumberOf(f[4])), line, Format('got %g', [got]));
  end
  else if f[0] = 'lyracod2val' then
  begin
    Lyra.linearityOff := StrToInt(f[1]);
    got := Untouched;
    status := ostrelMath_lyracod2val(@Lyra, @Linearity, WordOf('lyra', f[3]), StrToInt(f[2]),
      @got);
    ok := status = StatusOf(f[4]);
    if f[5] = '-' then
      ok := ok and Same(got, Untouched)
    else
      ok := ok and Same(got, NumberOf(f[5]));
    Lyra.linearityOff := 0;
    Report(ok, line, Format('status %d, got %g', [status, got]));
  end
  else if f[0] = 'translate' then
    RunTranslate(f, line)
  else if f[0] = 'transpose' then
    RunTranspose(f, line)
  else if f[0] = 'checkabs' then
  begin
    verdict := ostrelMath_povCheckValueAbs(NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]),
      @difference);
    ok := (verdict = StrToInt(f[4])) and Same(difference, NumberOf(f[5]));
    verdict := ostrelmMath_povCheckValueAbs(NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]),
      @difference);
    ok := ok and (verdict = StrToInt(f[4])) and Same(difference, NumberOf(f[5]));
    Report(ok, line, Format('verdict %d, difference %g', [verdict, difference]));
  end
  else if f[0] = 'checkproc' then
  begin
    verdict := ostrelMath_povCheckValueProc(NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]),
      NumberOf(f[4]), tolerance, error);
    ok := (verdict = StrToInt(f[5])) and (string(tolerance) = Unquoted(f[6])) and
      (string(error) = Unquoted(f[7]));
    verdict := ostrelmMath_povCheckValueProc(NumberOf(f[1]), NumberOf(f[2]), NumberOf(f[3]),
      NumberOf(f[4]), tolerance, error);
    ok := ok and (verdict = StrToInt(f[5])) and (string(tolerance) = Unquoted(f[6])) and
      (string(error) = Unquoted(f[7]));
    Report(ok, line, Format('verdict %d, "%s", "%s"', [verdict, string(tolerance),
      string(error)]));
  end
  else
    Report(False, line, 'unknown case');
end;

var
  cases: TextFile;
  line: string;
begin
  if ParamCount <> 1 then
  begin
    WriteLn('usage: pascal_cases export_cases.txt');
    Halt(2);
  end;
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow,
    exPrecision]);
  BuildRecords;
  AssignFile(cases, ParamStr(1));
  Reset(cases);
  while not Eof(cases) do
  begin
    ReadLn(cases, line);
    line := Trim(line);
    if (line <> '') and (line[1] <> '#') then
      RunCase(line);
  end;
  CloseFile(cases);
  WriteLn(Format('pascal: %d passed, %d failed', [Passed, Failed]));
  if Failed > 0 then
    Halt(1);
end.
