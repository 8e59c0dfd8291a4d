// What GUI-free code asks of the user: message boxes, file dialogs, an input
// box and a print dialog. The program implements it with Qt; tests replace
// it with ScriptedUi.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zen/shell/settings.h"

namespace zen::shell {

// Where and how to print, as the print dialog chose it: a printer by name or
// a PDF file, with the page size and resolution in device pixels.
struct PrintTarget {
  std::string printerName;  // empty when printing to a PDF file
  std::string pdfPath;
  int pageWidth = 0;   // device pixels
  int pageHeight = 0;  // device pixels
  int dpi = 0;
};

struct FileDialog {
  std::string title;
  std::string filter;   // "Time History T/HIS|*.dat" style: text|patterns pairs
  std::string fileName; // preset name
  std::string folder;
  // 1-based filter selected when the dialog opens; the dialog writes back
  // the filter the user chose (0: leave the dialog's default).
  mutable int filterIndex = 0;
};

// The buttons of a question box asked through UiServices::Ask.
enum class AskButtons { Ok, OkCancel, YesCancel };

class UiServices {
 public:
  virtual ~UiServices() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Information(const std::string& text) = 0;
  virtual bool Question(const std::string& text) = 0;  // Yes = true
  // A titled warning with Yes and No, No the default; true for Yes.
  virtual bool Confirm(const std::string& /*title*/, const std::string& text) { return Question(text); }
  virtual void Message(const std::string& text) = 0;
  // A titled question box; true for OK or Yes, false for Cancel or a closed box.
  virtual bool Ask(const std::string& title, const std::string& text, AskButtons buttons) {
    (void)title;
    if (buttons == AskButtons::Ok) {
      Information(text);
      return true;
    }
    return Question(text);
  }
  virtual std::optional<std::string> OpenFile(const FileDialog& d) = 0;
  virtual std::vector<std::string> OpenFiles(const FileDialog& d) = 0;
  // Asks before replacing an existing file.
  virtual std::optional<std::string> SaveFile(const FileDialog& d) = 0;
  virtual std::optional<std::string> Folder(const std::string& title, const std::string& start) = 0;
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& value) = 0;
  virtual std::optional<PrintTarget> PrintDialog() = 0;
  // The AVI compressor choice: FourCC handler and quality 0..10000 in, the
  // choice out, nothing on Cancel. Without a dialog the choice is cancelled.
  virtual std::optional<std::pair<uint32_t, int>> ChooseCompressor(uint32_t /*handler*/, int /*quality*/) {
    return std::nullopt;
  }
  // A colour dialog starting at `initial` (0x00BBGGRR); the chosen colour in
  // the same form, nothing when cancelled.
  virtual std::optional<uint32_t> ChooseColour(uint32_t initial) {
    (void)initial;
    return std::nullopt;
  }
  // A font dialog with a colour button: name, size, the four styles and the
  // colour (0x00BBGGRR) in, the choice out, nothing when cancelled.
  virtual std::optional<DefaultFont> ChooseFont(const DefaultFont& initial) {
    (void)initial;
    return std::nullopt;
  }
  // The printer set-up dialog; false when cancelled or when no dialog exists.
  virtual bool PrinterSetup() { return false; }
  // A warning box with OK.
  virtual void Warning(const std::string& text) { Information(text); }
  // Opens a document or web page with the desktop's program for it; false
  // when nothing could open it.
  virtual bool OpenUrl(const std::string& url) {
    (void)url;
    return false;
  }
};

}  // namespace zen::shell
