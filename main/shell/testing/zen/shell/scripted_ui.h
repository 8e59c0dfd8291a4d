// A scripted UiServices for tests: answers are queued in order, every text
// shown is recorded, and any dialog without a queued answer fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "zen/shell/ui_services.h"

namespace zen::shell {

class ScriptedUi : public UiServices {
 public:
  struct Shown {
    std::string kind;  // "error", "information", "question", "message", "open", "save", ...
    std::string text;
  };
  std::vector<Shown> shown;

  void answerQuestion(bool yes) { queue<bool>(yes); }
  void answerFile(std::optional<std::string> path) { queue(std::move(path)); }
  void answerFiles(std::vector<std::string> paths) { queue(std::move(paths)); }
  void answerInput(std::optional<std::string> text) { queue(std::move(text)); }
  void answerPrint(std::optional<PrintTarget> t) { queue(std::move(t)); }
  void answerCompressor(std::optional<std::pair<uint32_t, int>> c) { queue(std::move(c)); }
  // Filter indexes the next file dialogs report as chosen, in order.
  std::deque<int> filterIndexes;
  // The last file dialog shown, as it was asked.
  FileDialog lastDialog;
  void answerColour(std::optional<uint32_t> c) { queue(c); }
  void answerFont(std::optional<DefaultFont> f) { queue(std::move(f)); }

  bool sawText(const std::string& text) const {
    for (const auto& s : shown)
      if (s.text == text) return true;
    return false;
  }
  std::size_t pending() const { return answers_.size(); }

  void Error(const std::string& t) override { shown.push_back({"error", t}); }
  void Information(const std::string& t) override { shown.push_back({"information", t}); }
  void Message(const std::string& t) override { shown.push_back({"message", t}); }
  void Warning(const std::string& t) override { shown.push_back({"warning", t}); }
  bool OpenUrl(const std::string& url) override {
    shown.push_back({"url", url});
    return true;
  }
  bool Question(const std::string& t) override {
    shown.push_back({"question", t});
    return take<bool>("question " + t).value_or(false);
  }
  // Recorded as kind "confirm" with the title; the text follows as kind
  // "confirm text". Answered with answerQuestion().
  bool Confirm(const std::string& title, const std::string& t) override {
    shown.push_back({"confirm", title});
    shown.push_back({"confirm text", t});
    return take<bool>("confirm " + title).value_or(false);
  }
  // Recorded as kind "ask" with the title, then "ask text"; the buttons are
  // kept in `askButtons`. Answered with answerQuestion(); a box with OK
  // alone needs no answer and reads as OK unless one is queued.
  std::vector<AskButtons> askButtons;
  bool Ask(const std::string& title, const std::string& t, AskButtons b) override {
    shown.push_back({"ask", title});
    shown.push_back({"ask text", t});
    askButtons.push_back(b);
    if (b == AskButtons::Ok && (answers_.empty() || !std::holds_alternative<bool>(answers_.front()))) return true;
    return take<bool>("ask " + t).value_or(false);
  }
  std::optional<std::string> OpenFile(const FileDialog& d) override {
    shown.push_back({"open", d.title});
    chooseFilter(d);
    return take<std::optional<std::string>>("open " + d.title).value_or(std::nullopt);
  }
  std::vector<std::string> OpenFiles(const FileDialog& d) override {
    shown.push_back({"open", d.title});
    chooseFilter(d);
    return take<std::vector<std::string>>("open " + d.title).value_or(std::vector<std::string>{});
  }
  std::optional<std::string> SaveFile(const FileDialog& d) override {
    shown.push_back({"save", d.title});
    chooseFilter(d);
    return take<std::optional<std::string>>("save " + d.title).value_or(std::nullopt);
  }
  std::optional<std::string> Folder(const std::string& title, const std::string&) override {
    shown.push_back({"folder", title});
    return take<std::optional<std::string>>("folder " + title).value_or(std::nullopt);
  }
  std::optional<std::string> InputBox(const std::string& caption, const std::string&, const std::string&) override {
    shown.push_back({"input", caption});
    return take<std::optional<std::string>>("input " + caption).value_or(std::nullopt);
  }
  std::optional<uint32_t> ChooseColour(uint32_t) override {
    shown.push_back({"colour", ""});
    return take<std::optional<uint32_t>>("colour").value_or(std::nullopt);
  }
  // Answered with answerFont().
  std::optional<DefaultFont> ChooseFont(const DefaultFont& initial) override {
    shown.push_back({"font", initial.name});
    return take<std::optional<DefaultFont>>("font").value_or(std::nullopt);
  }
  bool PrinterSetup() override {
    shown.push_back({"printer setup", ""});
    return take<bool>("printer setup").value_or(false);
  }
  std::optional<PrintTarget> PrintDialog() override {
    shown.push_back({"print", ""});
    return take<std::optional<PrintTarget>>("print").value_or(std::nullopt);
  }
  std::optional<std::pair<uint32_t, int>> ChooseCompressor(uint32_t handler, int quality) override {
    shown.push_back({"compressor", std::to_string(handler) + " " + std::to_string(quality)});
    return take<std::optional<std::pair<uint32_t, int>>>("compressor").value_or(std::nullopt);
  }

 private:
  using Answer = std::variant<bool, std::optional<std::string>, std::vector<std::string>, std::optional<PrintTarget>,
                              std::optional<std::pair<uint32_t, int>>, std::optional<uint32_t>,
                              std::optional<DefaultFont>>;
  void chooseFilter(const FileDialog& d) {
    lastDialog = d;
    if (!filterIndexes.empty()) {
      d.filterIndex = filterIndexes.front();
      filterIndexes.pop_front();
    }
  }
  // Made in place in the queue: moving a whole variant in makes GCC 12 warn
  // falsely (-Wmaybe-uninitialized) about the members it does not hold.
  template <class T>
  void queue(T v) {
    answers_.emplace_back(std::in_place_type<T>, std::move(v));
  }
  template <class T>
  std::optional<T> take(const std::string& what) {
    if (answers_.empty() || !std::holds_alternative<T>(answers_.front())) {
      ADD_FAILURE() << "unscripted dialog: " << what;
      return std::nullopt;
    }
    T v = std::get<T>(answers_.front());
    answers_.pop_front();
    return v;
  }
  std::deque<Answer> answers_;
};

}  // namespace zen::shell
