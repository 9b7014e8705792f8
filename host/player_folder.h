// The module takes its folder from the stored setting when there is one; a program that
// loads it writes the folder it runs in there first, so that a setting left by another
// player folder (the settings file is per user) is not used in its place.
#pragma once

// FALSE with a message on standard error, prefixed with the program's name.
bool StorePlayerFolder(const char* program);
