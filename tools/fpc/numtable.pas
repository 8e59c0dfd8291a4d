{ Reads requests from standard input and prints the Free Pascal runtime's
  answers, one tab-separated line each. Used offline to build the reference
  table for our formatting, rounding and parsing functions.

    F <double bits hex> <precision> <digits>   FloatToStrF ffFixed
    G <double bits hex> <precision> <digits>   FloatToStrF ffGeneral
    R <double bits hex>                        Round
    T <double bits hex>                        Trunc
    V <text>                                   Val into Int64
    W <text>                                   Val into Longint          }
program numtable;
{$mode objfpc}{$H+}
uses SysUtils;
var
  line, kind, rest, res: string;
  q: QWord;
  d: Double absolute q;
  p, dg, code, sp1, sp2: Integer;
  i64: Int64;
  i32: Longint;
begin
  while not EOF(Input) do
  begin
    ReadLn(line);
    if Length(line) < 2 then continue;
    kind := line[1];
    rest := Copy(line, 3, MaxInt);
    if (kind = 'V') or (kind = 'W') then
    begin
      if kind = 'V' then
      begin
        Val(rest, i64, code);
        if code <> 0 then i64 := 0;
        res := IntToStr(i64) + #9 + IntToStr(code);
      end
      else
      begin
        Val(rest, i32, code);
        if code <> 0 then i32 := 0;
        res := IntToStr(i32) + #9 + IntToStr(code);
      end;
      WriteLn(kind, #9, rest, #9, res);
      continue;
    end;
    sp1 := Pos(' ', rest);
    if sp1 = 0 then sp1 := Length(rest) + 1;
    q := StrToQWord('$' + Copy(rest, 1, sp1 - 1));
    if (kind = 'R') then res := IntToStr(Round(d))
    else if (kind = 'T') then res := IntToStr(Trunc(d))
    else
    begin
      rest := Copy(rest, sp1 + 1, MaxInt);
      sp2 := Pos(' ', rest);
      p := StrToInt(Copy(rest, 1, sp2 - 1));
      dg := StrToInt(Copy(rest, sp2 + 1, MaxInt));
      if kind = 'F' then res := FloatToStrF(d, ffFixed, p, dg)
      else res := FloatToStrF(d, ffGeneral, p, dg);
    end;
    WriteLn(line, #9, res);
  end;
end.
