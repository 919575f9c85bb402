// SPDX-License-Identifier: GPL-2.0-or-later
// Status texts and notices of the component, one line each.
#include "hal/component_host.h"

namespace quilex::hal {

ComponentHost::ComponentHost(std::function<void(const std::string&)> write)
    : m_write(std::move(write)) {}

void ComponentHost::Note(const std::string& text) { m_write(text); }

void ComponentHost::SetStatusText(std::string_view text) {
  if (text == m_status) return;
  m_status = std::string(text);
  const std::size_t start = text.find_first_not_of(' ');
  if (start != std::string_view::npos) m_write(std::string(text.substr(start)));
}

void ComponentHost::ReportProblem(std::string_view line) {
  if (line == m_problem) return;
  m_problem = std::string(line);
  m_write(m_problem);
}

}  // namespace quilex::hal
