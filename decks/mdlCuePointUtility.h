#pragma once
#include <QString>
// Finds the AutoPlay start and mix-out points of titles by playing them.
void subStartCuePointUtility(const QString& FileName, bool Silent);
