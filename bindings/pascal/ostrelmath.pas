{ The exports of ostrel_math: the main family (24-bit words: channel tag in bits 31..27, code in
  bits 23..0) and the LYRA module, with the records they read, to the byte layouts of
  ostrel_math.h. The C header is the manual of each operation; this unit declares them for
  Pascal hosts. }
unit OstrelMath;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses
  OstrelCommon;

type
  PCalibrationSet = ^TCalibrationSet;
  { 264 bytes on 32-bit builds, 268 on 64-bit builds. }
  TCalibrationSet = packed record
    offset: array[0..31] of Double; { byte 0: zero offset of channel index c }
    gains: PGainPair;               { byte 256: the caller's table of 32 gain pairs }
    selectedOnly: Int32;            { byte 260 (264): nonzero: convert only selected positions }
  end;

  PScanList = ^TScanList;
  { 2088 bytes; a selection is a second record of this layout. }
  TScanList = packed record
    reserved0: array[0..6] of Int32;
    listLength: Int32;              { byte 28: entries used in each list, 0..256 }
    reserved8: array[0..1] of Int32;
    listA: array[0..255] of Int32;  { byte 40: channel numbers of the even frame positions }
    listB: array[0..255] of Int32;  { byte 1064: channel numbers of the odd frame positions }
  end;

  PLyraCalibrationSet = ^TLyraCalibrationSet;
  { 276 bytes on 32-bit builds, 284 on 64-bit builds. }
  TLyraCalibrationSet = packed record
    offset: array[0..31] of Double; { byte 0: entries 0..15 used }
    gains: PDouble;                 { byte 256: one gain per channel index, either sign }
    selectedOnly: Int32;            { byte 260 (264) }
{$IF SizeOf(Pointer) = 8}
    reserved268: Int32;             { 64-bit only: where alignment pads before codeScale }
{$IFEND}
    codeScale: Double;              { byte 264 (272): divisor that turns a code into a level }
    linearityOff: Int32;            { byte 272 (280): nonzero: no linearity correction }
  end;

  PLinearityTable = ^TLinearityTable;
  { 2696 bytes; only bytes 776..2695 are read. }
  TLinearityTable = packed record
    reserved: array[0..775] of Byte;
    coefficient: array[0..15, 0..9] of Double; { byte 776 }
    breakpoint: array[0..15, 0..9] of Int32;   { byte 2056 }
  end;

{$IF SizeOf(TScanList) <> 2088}{$MESSAGE ERROR 'TScanList must be 2088 bytes'}{$IFEND}
{$IF SizeOf(TLinearityTable) <> 2696}{$MESSAGE ERROR 'TLinearityTable must be 2696 bytes'}{$IFEND}
{$IF SizeOf(Pointer) = 8}
{$IF SizeOf(TCalibrationSet) <> 268}{$MESSAGE ERROR 'TCalibrationSet must be 268 bytes'}{$IFEND}
{$IF SizeOf(TLyraCalibrationSet) <> 284}{$MESSAGE ERROR 'TLyraCalibrationSet must be 284 bytes'}{$IFEND}
{$ELSE}
{$IF SizeOf(TCalibrationSet) <> 264}{$MESSAGE ERROR 'TCalibrationSet must be 264 bytes'}{$IFEND}
{$IF SizeOf(TLyraCalibrationSet) <> 276}{$MESSAGE ERROR 'TLyraCalibrationSet must be 276 bytes'}{$IFEND}
{$IFEND}

{ A word of the main family and the LYRA module: the tag of channel number `channel` and a
  24-bit code (negative codes in two's complement). }
function OstrelMainWord(channel: Int32; code: Int32): UInt32;

function ostrelMath_cod2val(calibration: PCalibrationSet; codeWord: UInt32;
  channelIndex: Int32): Double;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_cod2val';

function ostrelMath_translateResults(calibration: PCalibrationSet; scanList, selection: PScanList;
  rawWords: PUInt32; values: PDouble; frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_translateResults';

function ostrelMath_translateResultsFloat(calibration: PCalibrationSet;
  scanList, selection: PScanList; rawWords: PUInt32; values: PSingle; frameCount: Int32;
  errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_translateResultsFloat';

function ostrelMath_transposeResults(calibration: PCalibrationSet; scanList, selection: PScanList;
  rawWords: PUInt32; channelValues: PChannelValues; frameCount: Int32;
  errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_transposeResults';

function ostrelMath_lyracod2val(calibration: PLyraCalibrationSet;
  linearityTable: PLinearityTable; codeWord: UInt32; channelIndex: Int32;
  value: PDouble): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_lyracod2val';

function ostrelMath_LYRAtranslateResults(linearityTable: PLinearityTable;
  calibration: PLyraCalibrationSet; scanList, selection: PScanList; rawWords: PUInt32;
  values: PDouble; frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_LYRAtranslateResults';

function ostrelMath_LYRAtranslateResultsFloat(linearityTable: PLinearityTable;
  calibration: PLyraCalibrationSet; scanList, selection: PScanList; rawWords: PUInt32;
  values: PSingle; frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_LYRAtranslateResultsFloat';

{ channelValues: 16 pointers, one per module channel index. }
function ostrelMath_LYRAtransposeResults(linearityTable: PLinearityTable;
  calibration: PLyraCalibrationSet; scanList, selection: PScanList; rawWords: PUInt32;
  channelValues: PChannelValues; frameCount: Int32; errorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_LYRAtransposeResults';

function ostrelMath_povCheckValueAbs(referenceValue, measuredValue, tolerance: Double;
  difference: PDouble): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_povCheckValueAbs';

function ostrelMath_povCheckValueProc(normalisingValue, referenceValue, measuredValue,
  permissibleError: Double; toleranceText, reducedErrorText: PAnsiChar): Int32;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external OstrelMathLibrary name 'ostrelMath_povCheckValueProc';

implementation

function OstrelMainWord(channel: Int32; code: Int32): UInt32;
begin
  Result := (UInt32(channel - 1) shl 27) or (UInt32(code) and $FFFFFF);
end;

end.
