#pragma once

#include <QString>

#include <cstdint>

// Per-user store of the 1-Wire port settings, in place of the registry key
// HKEY_CURRENT_USER\Software\Merrowin\Replivo\3.10, and the driver's
// machine-wide DefaultPortNum.
//
// The key is the folder $XDG_CONFIG_HOME/Merrowin/Replivo/3.10 (the config
// home defaults to ~/.config and stands for "Software"); its values live in the
// file "values" there, one "Name=type:data" line each, keeping every value's
// type the way the registry does:
//
//   PortNum=dword:ffffffff       a DWORD, eight hexadecimal digits
//   Comment=sz:some text         a text value
//
// Names are matched without regard to case. All failures are silent: a read
// that fails gives its default, a write that fails gives false.
namespace portsettings {

// The folder of the key (it need not exist).
QString settingsFolder();
// The file holding the key's values.
QString settingsFile();

// A DWORD value of the key read as a signed 32-bit number, or the default when
// the key or the value is missing, the value is of another type, or its data
// is longer than four bytes.
int32_t ReadRegDWord(const QString &name, int32_t defaultValue);

// Writes a DWORD value, creating the missing levels of the key one at a time.
// True only when the value was written.
bool WriteRegDWord(const QString &name, int32_t value);

// A text value of the 1-Wire driver's machine-wide configuration (the [Driver]
// section of DriverConfig), or the default when the configuration or the value
// is missing or the text does not fit the 255-byte buffer the driver's key is
// read into.
QString ReadRegString(const QString &name, const QString &defaultValue);

} // namespace portsettings
