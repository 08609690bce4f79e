#pragma once
// The tagging dialog: one action for all titles selected in the titles grid,
// either a link to one genre or the deletion of the titles and their files.
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

class frmTag : public QDialog {
  Q_OBJECT
 public:
  explicit frmTag(QWidget* owner = nullptr);

  QCheckBox* chkTagGenreInfo = nullptr;
  QFrame* pnlGenreInfo = nullptr;
  QComboBox* cboGenre = nullptr;
  QCheckBox* chkDeleteFiles = nullptr;
  QComboBox* cboTaggedTitles = nullptr;
  QLabel* ledTaggedFiles = nullptr;
  QProgressBar* prgTag = nullptr;
  std::array<QPushButton*, 2> cmdTag{};

  void chkTagGenreInfo_Click();
  void chkDeleteFiles_Click();
  void cmdTag_Click(int Index);

  void subGenreNames();
  void subGetTaggedFiles();
  void subTagFiles();

 private:
  void Form_Load();
  // Genre names as stored, in the order of cboGenre's entries.
  QStringList genreNames_;
};

// Shows the dialog modally when more than one title row is selected.
void subShowTagDialog();
