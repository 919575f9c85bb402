// SPDX-License-Identifier: GPL-2.0-or-later
// The About boxes' pictures, compiled into the module from resources/logo_*.png.
#pragma once

#include <QPixmap>

namespace quilex {

// Picture 4020 (device maker), 4021 (author) or 4022 (host maker); a null
// pixmap for any other id.
QPixmap LogoPixmap(int id);

}  // namespace quilex
