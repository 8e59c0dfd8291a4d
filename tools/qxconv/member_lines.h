// The converter object's members as text lines, one `NAME=value` a line, as
// `qxconv props`, `params` and `times` print them and the oracles compare
// them. Values come through IDispatch::Invoke for the properties.
#pragma once

#include <string>
#include <string_view>

#include "zen/qxfc/iqxvsfffc.h"

namespace qxconv {

// Text with \\, \0, \n and every other byte outside 0x20-0x7E as \xNN.
std::string Escape(std::string_view utf8);

// A property's value: numbers in decimal, doubles "%.17g", texts escaped,
// "unset" for a result left unwritten, "error CODE" for a throw.
std::string GetLine(zen::qxfc::IQxVsffFc* fc, int dispid);

// The property gets of the metadata and time members, then the auto-exposure
// records.
std::string PropsLines(zen::qxfc::IQxVsffFc* fc);
// The property gets of the parameter and white-balance members, then the
// input gains and the sample window.
std::string ParamsLines(zen::qxfc::IQxVsffFc* fc);
// The recording's time texts, then one line per frame a client can select.
std::string TimesLines(zen::qxfc::IQxVsffFc* fc);

}  // namespace qxconv
