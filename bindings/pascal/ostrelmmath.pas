{ The exports of ostrelm_math: the range family (18-bit words: channel tag in bits 22..18, code
  in bits 17..0; each channel calibrated in the range its group selects), with the records they
  read, to the byte layouts of ostrelm_math.h. The C header is the manual of each operation;
  this unit declares them for Pascal hosts. }
unit OstrelmMath;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses
  OstrelCommon;

type
  PRangeOffsetTable = ^TRangeOffsetTable;
  { 772 bytes. }
  TRangeOffsetTable = packed record
    offset: array[0..2, 0..31] of Double; { byte 0: offset[r][c] }
    selectedOnly: Int32;                  { byte 768 }
  end;

  PRangeGainTable = ^TRangeGainTable;
  { 1544 bytes. }
  TRangeGainTable = packed record
    reserved: array[0..7] of Byte;
    pair: array[0..2, 0..31] of TGainPair; { byte 8: pair[r][c] }
  end;

  PRangeScanList = ^TRangeScanList;
  { 8236 bytes; a selection is a second record of this layout. }
  TRangeScanList = packed record
    reserved0: Int32;
    groupRange: array[0..3] of Int32; { byte 4: the range (0..2) of channel group c mod 4 }
    reserved5: array[0..2] of Int32;
    listLength: Int32;                { byte 32: entries used in each list, 0..1024 }
    reserved9: array[0..1] of Int32;
    listA: array[0..1023] of Int32;   { byte 44 }
    listB: array[0..1023] of Int32;   { byte 4140 }
  end;

{$IF SizeOf(TRangeOffsetTable) <> 772}{$MESSAGE ERROR 'TRangeOffsetTable must be 772 bytes'}{$IFEND}
{$IF SizeOf(TRangeGainTable) <> 1544}{$MESSAGE ERROR 'TRangeGainTable must be 1544 bytes'}{$IFEND}
{$IF SizeOf(TRangeScanList) <> 8236}{$MESSAGE ERROR 'TRangeScanList must be 8236 bytes'}{$IFEND}

{ A word of the range family: the tag of channel number `channel` and an 18-bit code (negative
  codes in two's complement). }
function OstrelRangeWord(channel: Int32; code: Int32): UInt32;

function ostrelmMath_cod2val(offsetTable: PRangeOffsetTable; gainTable: PRangeGainTable;
  rangeIndex: Int32; codeWord: UInt32; channelIndex: Int32): Double;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_cod2val';

function ostrelmMath_translateResults(offsetTable: PRangeOffsetTable; gainTable: PRangeGainTable;
  scanList, selection: PRangeScanList; rawWords: PUInt32; values: PDouble; frameCount: Int32;
  errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_translateResults';

function ostrelmMath_translateResultsFloat(offsetTable: PRangeOffsetTable;
  gainTable: PRangeGainTable; scanList, selection: PRangeScanList; rawWords: PUInt32;
  values: PSingle; frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_translateResultsFloat';

function ostrelmMath_transposeResults(offsetTable: PRangeOffsetTable; gainTable: PRangeGainTable;
  scanList, selection: PRangeScanList; rawWords: PUInt32; channelValues: PChannelValues;
  frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_transposeResults';

function ostrelmMath_povCheckValueAbs(referenceValue, measuredValue, tolerance: Double;
  difference: PDouble): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_povCheckValueAbs';

function ostrelmMath_povCheckValueProc(normalisingValue, referenceValue, measuredValue,
  permissibleError: Double; toleranceText, reducedErrorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelmMathLibrary name 'ostrelmMath_povCheckValueProc';

implementation

function OstrelRangeWord(channel: Int32; code: Int32): UInt32;
begin
  Result := (UInt32(channel - 1) shl 18) or (UInt32(code) and $3FFFF);
end;

end.
