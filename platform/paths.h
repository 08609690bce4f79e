#pragma once
// Where every file and folder of the program lives. No other code spells a path.
#include <QString>

namespace tvd {

class Paths {
 public:
  // $XDG_DATA_HOME/tarvovesk: database, PlayLists, DBUpdate.txt, deleted-files logs, backups.
  static QString dataDir();
  // $XDG_CONFIG_HOME/tarvovesk: the settings files.
  static QString configDir();
  // $XDG_STATE_HOME/tarvovesk: error log and disk keep-alive file.
  static QString stateDir();
  // Read-only files shipped with the program (help, icons): <prefix>/share/tarvovesk.
  static QString shareDir();
  // The user's music folder "TAPro Music" (also reached as "TaPro Music").
  static QString musicDir();
  // Where exported listings go ($XDG_DOCUMENTS_DIR, default ~/Documents).
  static QString documentsDir();
  // The user's home folder: the default wherever a folder choice starts out.
  static QString homeDir();

  static QString defaultDatabase();      // dataDir()/TaVesk.db
  static QString defaultBackupFolder();  // dataDir()/TaPro Database Backup
  static QString errorLog();             // stateDir()/TarvoVesk.Log
  static QString spinLog();              // stateDir()/TaProSpin.log
  static QString displayModeFile();      // stateDir()/display-mode: the desktop's mode while switched
  static QString playListsDir();         // dataDir()/PlayLists

  // The program's private temporary folder, made on first use and removed by
  // removeTempDir(). It is the only folder the program ever purges.
  static QString tempDir();
  static void removeTempDir();
  static bool isOwnTempDir(const QString& path);

  // Makes a folder and its parents; true when it exists afterwards.
  static bool ensureDir(const QString& path);
  // Joins a folder and a name with exactly one "/".
  static QString join(const QString& dir, const QString& name);
};

}  // namespace tvd
