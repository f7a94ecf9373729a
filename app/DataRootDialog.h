#pragma once

#include <QString>

// Validates the stored data root, or accepts the default location, or asks the
// user for the marker file until one is picked or the user gives up (empty
// result). Sets dataRoot() and stores a newly chosen root under "DataRoot".
QString selectDataRoot();
