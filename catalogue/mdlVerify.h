#pragma once
// File verification: every title against its file.
// The first flag is ignored; Silent skips the opening question.
void subVerifyFiles(bool Unused, bool Silent);
