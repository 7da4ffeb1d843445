{ Definitions both libraries share: statuses, verdicts, limits, the fill value of left-out
  positions, the gain pair, and the calling convention and names of the libraries.

  Every export is bound by name. On 32-bit Windows the exports use stdcall; on 64-bit Windows
  there is one convention (stdcall is accepted and means it); the native libraries of other
  systems use the C convention, cdecl. Each declaration says so with
  $IFDEF MSWINDOWS stdcall $ELSE cdecl $ENDIF.

  Records are declared packed, with the 64-bit builds' padding written out as reserved fields, so
  that each record has exactly the byte layout the C headers pin for the pointer width it is
  compiled for; the sizes are checked when the unit compiles. }
unit OstrelCommon;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  OstrelMathLibrary = 'ostrel_math.dll';
  OstrelmMathLibrary = 'ostrelm_math.dll';
{$ELSE}
  { libostrel_math.so and libostrelm_math.so }
  OstrelMathLibrary = 'ostrel_math';
  OstrelmMathLibrary = 'ostrelm_math';
{$ENDIF}

  { Statuses of the block operations (and ostrelMath_lyracod2val). }
  OSTREL_SUCCESS = 0;
  ChannelMismatchError = -1074000369; { $BFFC0E0F: the message is in the text buffer }
  InvalidArgumentError = -1074000368; { $BFFC0E10: nothing was written }

  { Verdicts of the verification checks. }
  OSTREL_CHECK_PASSES = 0;
  OSTREL_CHECK_FAILS = 1;

  { The room a text buffer needs, the terminating zero included: the channel-mismatch message,
    and either text of povCheckValueProc. }
  OSTREL_MISMATCH_TEXT_SIZE = 39;
  OSTREL_CHECK_TEXT_SIZE = 10;

  { Channels and list capacities of the families. }
  OSTREL_MAIN_CHANNELS = 32;
  OSTREL_MAIN_LIST_CAPACITY = 256;
  OSTREL_LYRA_CHANNELS = 16;
  OSTREL_LYRA_BREAKPOINTS = 10;
  OSTREL_RANGE_CHANNELS = 32;
  OSTREL_RANGE_COUNT = 3;
  OSTREL_RANGE_GROUPS = 4;
  OSTREL_RANGE_LIST_CAPACITY = 1024;

  { The fill value of positions a translation does not convert, 1e32, by its bit patterns (a
    decimal constant would pass through the compiler's extended type first). }
  OSTREL_SKIP_VALUE_BITS: UInt64 = $4693B8B5B5056E17;
  OSTREL_SKIP_VALUE_F32_BITS: UInt32 = $749DC5AE;

type
  PGainPair = ^TGainPair;
  { The two gains of one channel: 16 bytes. }
  TGainPair = packed record
    positiveGain: Double; { multiplies codes >= 0, zero included }
    negativeGain: Double; { multiplies codes < 0 }
  end;

  { Arrays of channel value pointers, for the transpositions (nil: not wanted). }
  PChannelValues = ^TChannelValues;
  TChannelValues = array[0..31] of PDouble;

function OstrelSkipValue: Double;
function OstrelSkipValueF32: Single;

{ The library's Windows-1251 text (a message or a report text) as UTF-8. }
function OstrelTextToUtf8(const text: PAnsiChar): UTF8String;

implementation

function OstrelSkipValue: Double;
begin
  Move(OSTREL_SKIP_VALUE_BITS, Result, SizeOf(Result));
end;

function OstrelSkipValueF32: Single;
begin
  Move(OSTREL_SKIP_VALUE_F32_BITS, Result, SizeOf(Result));
end;

{ Code points of bytes $80..$FF in Windows-1251; $98 is unassigned and becomes U+FFFD. }
const
  Cp1251High: array[$80..$BF] of Word = (
    $0402, $0403, $201A, $0453, $201E, $2026, $2020, $2021, $20AC, $2030, $0409, $2039, $040A,
    $040C, $040B, $040F, $0452, $2018, $2019, $201C, $201D, $2022, $2013, $2014, $FFFD, $2122,
    $0459, $203A, $045A, $045C, $045B, $045F, $00A0, $040E, $045E, $0408, $00A4, $0490, $00A6,
    $00A7, $0401, $00A9, $0404, $00AB, $00AC, $00AD, $00AE, $0407, $00B0, $00B1, $0406, $0456,
    $0491, $00B5, $00B6, $00B7, $0451, $2116, $0454, $00BB, $0458, $0405, $0455, $0457);

function OstrelTextToUtf8(const text: PAnsiChar): UTF8String;
var
  i: Integer;
  b, code: Word;
  utf8: RawByteString;
begin
  utf8 := '';
  i := 0;
  while text[i] <> #0 do
  begin
    b := Ord(text[i]);
    if b < $80 then
      code := b
    else if b < $C0 then
      code := Cp1251High[b]
    else
      code := $0410 + (b - $C0); { А..я }
    if code < $80 then
      utf8 := utf8 + AnsiChar(code)
    else if code < $800 then
      utf8 := utf8 + AnsiChar($C0 or (code shr 6)) + AnsiChar($80 or (code and $3F))
    else
      utf8 := utf8 + AnsiChar($E0 or (code shr 12)) + AnsiChar($80 or ((code shr 6) and $3F)) +
        AnsiChar($80 or (code and $3F));
    Inc(i);
  end;
  Result := UTF8String(utf8);
end;

{$IF SizeOf(TGainPair) <> 16}{$MESSAGE ERROR 'TGainPair must be 16 bytes'}{$IFEND}

end.
