/*
 * Turns milliseconds into clock text and names into title case, and answers small questions about
 * the players, the time between two moments, the import number and tag markers. The text helpers
 * build on each other: fncFormatTime shortens what helperFormatTime writes, and fncFormatString
 * moves a trailing article to the front before fncProper sets the capitals. The player and tag
 * checks read the shared state behind pv(), and the import number comes from the open catalogue.
 */
#include "startup/mdlFunctions.h"

#include <cmath>

#include "platform/apperror.h"
#include "platform/tags/owntagmarker.h"
#include "platform/tags/tageditor.h"
#include "startup/mdlDatabase.h"
#include "startup/mdlPublic.h"

using namespace tvd;

namespace {
constexpr const char* kModule = "mdlFunctions";
}

QString helperFormatTime(int32_t Milliseconds) {
  // Negative times count as zero, so -5 gives "0:00.000".
  const int64_t ms = Milliseconds < 0 ? 0 : Milliseconds;
  const int64_t minutes = ms / 60000;
  const int64_t seconds = (ms / 1000) % 60;
  const int64_t thousandths = ms % 1000;
  return QString("%1:%2.%3").arg(minutes).arg(seconds, 2, 10, QChar('0')).arg(thousandths, 3, 10, QChar('0'));
}

QString fncFormatTime(int32_t Milliseconds) {
  QString result;
  step(kModule, "fncFormatTime", [&] {
    const QString t = helperFormatTime(Milliseconds);
    const int p = t.indexOf('.') + 1;  // 1-based, 0 when absent
    // Keeps two digits after the point, cut and not rounded: 65432 ms is "1:05.432", p is 5, and
    // the result is "01:05.43".
    const QString head = t.left(p + 2);
    result = (t.size() > 1 && t[1] == ':') ? "0" + head : head;
  });
  return result;
}

bool fncIsSystemPlaying() {
  const PublicVariables& p = pv();
  return p.Player[0].Playing != 0 || p.Player[1].Playing != 0;
}

namespace {
// Position of ", THE" standing as a whole word in the upper-case text, or -1.
int findCommaThe(const QString& upper) {
  int from = 0;
  while (true) {
    const int at = upper.indexOf(", THE", from);
    if (at < 0) return -1;
    const int after = at + 5;
    // A letter or digit after the match means a longer word, so ", THEM" is passed over and the
    // search goes on.
    if (after >= upper.size() || !upper[after].isLetterOrNumber()) return at;
    from = at + 1;
  }
}
}  // namespace

QString fncFormatString(const QString& Text, const QString& Field) {
  QString text = Text;
  step(kModule, "fncFormatString", [&] {
    if (Field == "ARTIST") {
      // An artist is turned round at the comma: "Beatles, The" becomes "The Beatles", which leaves
      // the article step below nothing to find.
      const int commaBlank = text.indexOf(", ");
      if (commaBlank >= 0) {
        QString after = text.mid(commaBlank + 2);
        while (after.startsWith(' ')) after.remove(0, 1);
        text = after + " " + text.left(text.indexOf(','));
      }
    }
    const int the = findCommaThe(text.toUpper());
    if (the >= 0) {
      QString before = text.left(the);
      while (before.startsWith(' ')) before.remove(0, 1);
      text = "The " + before;
    }
  });
  return fncProper(text);
}

QString fncProper(QString Text) {
  QString out;
  step(kModule, "fncProper", [&] {
    int b = 0;
    int e = Text.size();
    while (b < e && Text[b] == ' ') ++b;
    while (e > b && Text[e - 1] == ' ') --e;
    const QString t = Text.mid(b, e - b);
    if (t.isEmpty()) return;
    // Lowering the rest first loses existing capitals: "AC-DC LIVE" ends as "Ac-Dc Live".
    out = t.left(1).toUpper() + t.mid(1).toLower();
    // A separator in the first position does not start a word.
    for (int i = 2; i < out.size(); ++i) {
      const QChar prev = out[i - 1];
      if (prev == ' ' || prev == '(' || prev == '-' || prev == '.') out[i] = out[i].toUpper();
    }
  });
  return out;
}

double fncHoursBetween(const QDateTime& Date1, const QDateTime& Date2) {
  // The real time between the two moments, in hours and whole minutes.
  if (!Date1.isValid() || !Date2.isValid()) return 0;
  // The order of the dates does not matter, and leftover seconds are dropped: 5430 s is 90
  // minutes, so 1.5.
  const int64_t secs = std::llabs(Date2.secsTo(Date1));
  const int64_t minutes = secs / 60;
  return static_cast<double>(minutes / 60) + static_cast<double>(minutes % 60) / 60.0;
}

// Only reads the number. A missing row and a null value throw different errors to the caller.
int32_t fncGetImportSeq() {
  Statement s = cnDatabase().prepare("SELECT ImportSeq FROM Admin LIMIT 1");
  if (!s.next()) throw AppError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
  if (s.isNull(0)) throw AppError(94, "Invalid use of Null");
  return static_cast<int32_t>(s.integer(0));
}

bool fncHasTagMarker(int16_t Index) {
  if (Index != 0 && Index != 1) throw AppError(9, "Subscript out of range");
  // Held by reference, so an editor made here stays in the shared slot for later calls.
  auto& editor = pv().objTagEditor[Index];
  if (!editor) editor = std::make_shared<TagEditor>();
  return hasOwnTagMarker(*editor);
}
