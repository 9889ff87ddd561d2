/*
 * Translates keys and modifiers both ways between Qt and the host. A small table maps the few keys
 * whose codes differ, and any other code passes through unchanged. Modifiers are mapped bit by
 * bit.
 */
#include "KeyMapping.h"

#include <pcl/Control.h>

namespace host::qt {

namespace {

struct KeyPair {
  int qt;
  int pcl;
};

const KeyPair keys[] = {
    {Qt::Key_Backspace, pcl::KeyCode::Backspace}, {Qt::Key_Tab, pcl::KeyCode::Tab},
    {Qt::Key_Return, pcl::KeyCode::Return},       {Qt::Key_Enter, pcl::KeyCode::Enter},
    {Qt::Key_Escape, pcl::KeyCode::Escape},       {Qt::Key_Space, pcl::KeyCode::Space},
    {Qt::Key_Delete, pcl::KeyCode::Delete},
};

} // namespace

// Linear search of the table. A Qt code with no entry is returned as it is, so a letter key keeps
// its code.
int PclKey(int qtKey) {
  for (const KeyPair& k : keys)
    if (k.qt == qtKey) return k.pcl;
  return qtKey;
}

int QtKey(int pclKey) {
  for (const KeyPair& k : keys)
    if (k.pcl == pclKey) return k.qt;
  return pclKey;
}

// Only the four bits tested here carry over; any other Qt modifier bit, such as
// Qt::KeypadModifier, is dropped, and QtModifiers likewise drops host bits it does not test.
unsigned PclModifiers(Qt::KeyboardModifiers m) {
  unsigned out = pcl::KeyModifier::None;
  if (m & Qt::ShiftModifier) out |= pcl::KeyModifier::Shift;
  if (m & Qt::ControlModifier) out |= pcl::KeyModifier::Control;
  if (m & Qt::AltModifier) out |= pcl::KeyModifier::Alt;
  if (m & Qt::MetaModifier) out |= pcl::KeyModifier::Meta;
  return out;
}

Qt::KeyboardModifiers QtModifiers(unsigned m) {
  Qt::KeyboardModifiers out = Qt::NoModifier;
  if (m & pcl::KeyModifier::Shift) out |= Qt::ShiftModifier;
  if (m & pcl::KeyModifier::Control) out |= Qt::ControlModifier;
  if (m & pcl::KeyModifier::Alt) out |= Qt::AltModifier;
  if (m & pcl::KeyModifier::Meta) out |= Qt::MetaModifier;
  return out;
}

} // namespace host::qt
