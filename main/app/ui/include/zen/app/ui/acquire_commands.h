// File > "Aquire": the source choice and one acquired image.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "zen/acquire/acquire.h"

class QListWidget;

namespace zen::app {

// The remembered source: the string "AcquireSource" under the settings key.
std::string LoadAcquireSource();
void SaveAcquireSource(const std::string& name);

// "Select Source": the SANE devices, the remembered (or first) one selected.
class SelectSourceDialog : public QDialog {
 public:
  SelectSourceDialog(const std::vector<acquire::Source>& sources, const std::string& current,
                     QWidget* parent = nullptr);
  std::string chosen() const;
  QListWidget* list() const { return list_; }

 private:
  std::vector<acquire::Source> sources_;
  QListWidget* list_;
};

}  // namespace zen::app
