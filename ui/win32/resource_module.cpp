// SPDX-License-Identifier: GPL-2.0-or-later
// The module that holds the dialog resources is the one this function is in;
// its manifest is activated from there too.
#include "ui/win32/win32_views.h"

namespace quilex::win32ui {

HINSTANCE ResourceModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ResourceModule), &module);
  return module;
}

namespace {
constexpr WORD kManifestResourceId = 2;  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
}

ManifestScope::ManifestScope() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(ResourceModule(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  ACTCTXA context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.hModule = ResourceModule();
  context.lpSource = path;
  context.lpResourceName = MAKEINTRESOURCEA(kManifestResourceId);
  m_context = CreateActCtxA(&context);
  if (m_context != INVALID_HANDLE_VALUE && !ActivateActCtx(m_context, &m_cookie)) m_cookie = 0;
}

ManifestScope::~ManifestScope() {
  if (m_cookie != 0) DeactivateActCtx(0, m_cookie);
  if (m_context != INVALID_HANDLE_VALUE) ReleaseActCtx(m_context);
}

}  // namespace quilex::win32ui
