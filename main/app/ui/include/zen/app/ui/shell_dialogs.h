// The shell's dialogs: Preferences, the updater, the about box and its game.
#pragma once

#include <QDate>
#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>

#include "zen/shell/about.h"
#include "zen/shell/preferences.h"
#include "zen/shell/update_check.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace zen::fetch {
class FtpSession;
}

namespace zen::app {

// "Preferences": two tabs over PreferencesModel. exec() answers Accepted
// after OK; the model has then stored everything.
class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  PreferencesDialog(shell::PreferencesModel& model, QWidget* parent = nullptr);
  QTabWidget* tabs() const { return tabs_; }
  // The controls into the model and back.
  void toModel();
  void fromModel();

  QSpinBox* PlaySpeedSpin = nullptr;
  QCheckBox* SkipFrameCheck = nullptr;
  QSpinBox* DefFPSSPin = nullptr;
  QLineEdit *path = nullptr, *Tpath = nullptr, *tempPathEdit = nullptr, *mmedbLE = nullptr, *mmeipathLE = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *mmedbButton = nullptr,
              *mmeipathButton = nullptr;
  QRadioButton *TimingsFrames = nullptr, *TimingsSeconds = nullptr;
  QCheckBox* AutoZoomOnLoad = nullptr;
  QPushButton* VidBkColour = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QLabel* DefFontSt = nullptr;
  QPushButton *defCLinebutton = nullptr, *DefCCrossbutn = nullptr, *DefCboxbtn = nullptr;
  QCheckBox* FixXCheck = nullptr;
  QDoubleSpinBox *XMinFloatEdit = nullptr, *XMaxFloatEdit = nullptr;
  QCheckBox* ShowImToolCheck = nullptr;
  QRadioButton *chandispDescription = nullptr, *chandispIso = nullptr;
  QRadioButton *OrderAscending = nullptr, *OrderDescending = nullptr, *OrderOriginal = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

 private:
  void showColour();
  void showFont();
  shell::PreferencesModel& model_;
  QTabWidget* tabs_ = nullptr;
};

// "Zentaro Updater": the update check with its memo; the transfers run on
// a worker thread so the window stays responsive and Cancel aborts them.
class UpdaterWindow : public QDialog {
  Q_OBJECT
 public:
  struct Server {
    std::string url, user, password, downloadUrl;
  };
  // The server the program asks: the build's address, or
  // $ZENTARO_UPDATE_URL when set.
  static Server DefaultServer();

  UpdaterWindow(shell::UiServices& ui, std::string programVersion, std::filesystem::path tempFolder, Server server,
                QWidget* parent = nullptr);
  ~UpdaterWindow() override;

  QPlainTextEdit* UpdateMemo = nullptr;
  QPushButton* GetUpdateBut = nullptr;
  QPushButton* CancelBut = nullptr;
  // True while a check runs.
  bool busy() const { return busy_; }
  void GetUpdateButClick();

 protected:
  void reject() override;

 private:
  void work(std::function<shell::FetchResult()> job, std::function<void(shell::FetchResult)> then);
  void finish();
  void stopWorker();
  shell::UiServices& ui_;
  std::string version_;
  std::filesystem::path temp_;
  Server server_;
  std::unique_ptr<shell::UpdateCheck> check_;
  std::unique_ptr<fetch::FtpSession> session_;
  std::thread worker_;
  bool busy_ = false;
};

// The falling-blocks game, driven by a timer at the board's delay.
class GameWindow : public QDialog {
  Q_OBJECT
 public:
  explicit GameWindow(uint32_t seed, QWidget* parent = nullptr);
  shell::GameBoard& board() { return board_; }
  QTimer& timer() { return timer_; }
  QWidget* GameGrid = nullptr;
  QWidget* PreviewGrid = nullptr;
  QLabel *LabScore = nullptr, *LabLine = nullptr, *lablevel = nullptr, *labEnd = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void refresh();
  shell::GameBoard board_;
  QTimer timer_;
};

// "About Zentaro", with the first-of-April picture, the credits and the
// key sequence that opens the game. Pictures come from zetsares.rcc beside
// the executable.
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  struct Links {
    std::string web, mail;
  };
  AboutBox(shell::UiServices& ui, const std::string& versionText, QDate today, Links links,
           const std::string& resourceFile, QWidget* parent = nullptr);
  ~AboutBox() override;

  // The game, in place of exec() on a GameWindow, so tests can see it.
  std::function<void(GameWindow&)> runGame;
  shell::AboutKeys& keys() { return keys_; }
  bool resourcesLoaded() const { return loaded_; }
  bool creditsRunning() const { return credits_.isActive(); }
  void RunCredits();
  void stopCredits();

  QLabel *Image1 = nullptr, *Image2 = nullptr, *Label1 = nullptr, *BuildLab = nullptr, *Contact1 = nullptr,
         *Contact2 = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn3 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void showCredit();
  shell::UiServices& ui_;
  Links links_;
  shell::AboutKeys keys_;
  QTimer credits_;
  int credit_ = 0;
  bool loaded_ = false;
  std::string resource_;
};

}  // namespace zen::app
