/*
 * Builds catalogue files for tests and spoils a chosen page in them. Both helpers open a
 * connection of their own on the path. damageLeafOf() looks the page up through SQLite's dbstat
 * table and then writes to the raw file, so the catalogue has to exist and the tree needs at least
 * two leaves.
 */
#include "startupfixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/apperror.h"
#include "platform/db.h"
#include "startup/mdlDatabase.h"

using namespace tvd;

namespace tvdtest {

void makeCatalogueOf(const QString& path, int titles, int thinned) {
  createEmptyCatalogue(path);
  Database db;
  db.open(path);
  Transaction tx(db);
  for (int i = 0; i < titles; ++i)
    db.exec("INSERT INTO Titles (Artist, Song, FileName, Bpm) VALUES (?, ?, ?, ?)",
            {QString("Artist %1").arg(i, 5, 10, QChar('0')), QString("Song %1 ").arg(i) + QString(150, QChar('x')),
             QString("/music/%1.mp3").arg(i), 100.0 + i % 50});
  // With 100 titles and 30 thinned, the rows with an ID above 70 go.
  if (thinned > 0) db.exec("DELETE FROM Titles WHERE ID > ?", {titles - thinned});
  tx.commit();
}

void damageLeafOf(const QString& path, const QString& tree, bool lastKeys) {
  int64_t page = 0, size = 0;
  {
    // The connection lives in this block alone, so it is gone before the file is changed behind
    // SQLite's back.
    Database db;
    db.open(path);
    size = db.scalar("PRAGMA page_size").toLongLong();
    page = db.scalar(lastKeys ? "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path DESC LIMIT 1 OFFSET 1"
                              : "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 1",
                     {tree})
               .toLongLong();
  }
  // Page 1 starts with the SQLite file header; overwriting it would ruin the whole file instead of
  // one tree.
  ASSERT_GT(page, 1) << tree.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // SQLite counts pages from 1: page 3 of 4096 bytes starts at byte 8192.
  ASSERT_TRUE(f.seek((page - 1) * size));
  f.write(QByteArray(static_cast<int>(size), '\x55'));
}

}  // namespace tvdtest
