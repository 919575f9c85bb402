// SPDX-License-Identifier: GPL-2.0-or-later
// A profile's bytes as the config tests write and compare them.
#pragma once

#include <QString>
#include <fstream>
#include <iterator>
#include <string>

namespace quilex::testing {

inline std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

}  // namespace quilex::testing
