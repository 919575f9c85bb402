// SPDX-License-Identifier: GPL-2.0-or-later
// Decodes the embedded logo PNGs. The bytes are compiled in rather than put in
// a Qt resource, so the two modules in one host register nothing globally.
#include "ui/logos.h"

#include "quilex_logo_data.h"

namespace quilex {

QPixmap LogoPixmap(int id) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  switch (id) {
    case 4020:
      data = logos::kLogo4020;
      size = sizeof(logos::kLogo4020);
      break;
    case 4021:
      data = logos::kLogo4021;
      size = sizeof(logos::kLogo4021);
      break;
    case 4022:
      data = logos::kLogo4022;
      size = sizeof(logos::kLogo4022);
      break;
    default:
      return {};
  }
  QPixmap pixmap;
  pixmap.loadFromData(data, static_cast<uint>(size), "PNG");
  return pixmap;
}

}  // namespace quilex
