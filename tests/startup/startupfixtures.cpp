#include "startupfixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/apperror.h"
#include "platform/db.h"

using namespace tvd;

namespace tvdtest {

void damageLeafOf(const QString& path, const QString& tree) {
  int64_t page = 0, size = 0;
  {
    Database db;
    db.open(path);
    size = db.scalar("PRAGMA page_size").toLongLong();
    page = db.scalar("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 1",
                     {tree})
               .toLongLong();
  }
  ASSERT_GT(page, 1) << tree.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek((page - 1) * size));
  f.write(QByteArray(static_cast<int>(size), '\x55'));
}

}  // namespace tvdtest
