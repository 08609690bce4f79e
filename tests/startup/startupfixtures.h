#pragma once
// What several start-up test files need alike.
#include <QString>

namespace tvdtest {

// Overwrites one page of a b-tree (a leaf of `tree`) with garbage.
void damageLeafOf(const QString& path, const QString& tree);

}  // namespace tvdtest
