// QtGui: input through the widgets and the page, the controls a person can
// name, and screenshots. Input goes to the widgets as Qt events (key and
// mouse events), so it takes the same way as a person's: the widget's own
// handling, then the peer, then the control's Deliver* call.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QWebEngineView>

#include <memory>

#include <host/GuiDriver.h>
#include <pcl/WebView.h>

#include "ControlPeer.h"
#include "KeyMapping.h"
#include "QtGuiImpl.h"
#include "QtStrings.h"
#include "WebViewPeer.h"

namespace host::qt {

namespace {

void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(widget, &release);
}

void SendClick(QWidget* widget, const QPointF& at) {
  const QPointF global = widget->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// Selects the whole text of an input widget, so that typing replaces it.
void SelectAll(QWidget* input) {
  if (auto* combo = qobject_cast<QComboBox*>(input)) input = combo->lineEdit();
  if (auto* line = qobject_cast<QLineEdit*>(input)) line->selectAll();
  if (auto* text = qobject_cast<QPlainTextEdit*>(input)) text->selectAll();
}

pcl::WebViewPeer* WebPeer(const pcl::WebView& view) {
  pcl::ControlPeer* peer = view.Peer();
  return peer != nullptr && peer->PeerKind() == pcl::ControlPeer::Kind::WebView ? static_cast<pcl::WebViewPeer*>(peer)
                                                                                : nullptr;
}

} // namespace

QWidget* ShownInputWidget(const pcl::Control& control) {
  const pcl::ControlPeer* peer = control.Peer();
  if (peer == nullptr || peer->Owner() != &control) return nullptr;
  QWidget* input = peer->InputWidget();
  return input != nullptr && input->isVisible() && input->isEnabled() ? input : nullptr;
}

bool QtGui::Type(pcl::Control& control, const pcl::String& text) {
  QWidget* input = ShownInputWidget(control);
  if (input == nullptr) return false;
  // As a person clicks into the field first.
  input->window()->activateWindow();
  input->setFocus(Qt::MouseFocusReason);
  SelectAll(input);
  if (text.IsEmpty()) SendKey(input, Qt::Key_Backspace, Qt::NoModifier, QString());
  const QString q = ToQString(text);
  for (qsizetype i = 0; i < q.size(); ++i) {
    if (q[i] == QLatin1Char('\n')) {
      SendKey(input, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
      continue;
    }
    // A surrogate pair is one character, typed with one key.
    const qsizetype n = q[i].isHighSurrogate() && i + 1 < q.size() ? 2 : 1;
    const QString character = q.mid(i, n);
    SendKey(input, n == 1 ? int(q[i].toUpper().unicode()) : Qt::Key_unknown, Qt::NoModifier, character);
    i += n - 1;
  }
  return true;
}

bool QtGui::PressKey(pcl::Control& control, int key, unsigned modifiers) {
  QWidget* input = ShownInputWidget(control);
  if (input == nullptr) return false;
  const int qtKey = QtKey(key);
  QString text;
  if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) text = QStringLiteral("\r");
  else if (qtKey >= 0x20 && qtKey < 0x7F && !(modifiers & pcl::KeyModifier::Control)) text = QChar(qtKey);
  SendKey(input, qtKey, QtModifiers(modifiers), text);
  return true;
}

bool QtGui::Click(pcl::Control& control) {
  const pcl::ControlPeer* peer = control.Peer();
  if (peer == nullptr || peer->Owner() != &control) return false;
  QWidget* widget = peer->Widget();
  if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) return false;
  // A check box takes clicks on its box and caption only: click the box.
  QPointF at = QRectF(widget->rect()).center();
  if (qobject_cast<QCheckBox*>(widget) != nullptr)
    at.setX(widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) / 2.0 + 1);
  SendClick(widget, at);
  return true;
}

std::vector<pcl::Control*> QtGui::FindControls(const pcl::Control& window, const pcl::String& name) const {
  std::vector<pcl::Control*> found;
  if (name.IsEmpty()) return found;
  const QString wanted = ToQString(name);
  for (pcl::Control* control : impl_->backend->ShownControls(window)) {
    const pcl::ControlPeer* peer = control->Peer();
    if (peer->Owner() != control || !peer->Widget()->isVisible()) continue;
    const pcl::String caption = peer->Name();
    if (!caption.IsEmpty()) {
      if (caption == name) found.push_back(control);
    } else if (peer->PeerKind() == pcl::ControlPeer::Kind::Button) {
      const QString tip = QTextDocumentFragment::fromHtml(ToQString(control->ToolTip())).toPlainText().trimmed();
      if (tip.startsWith(wanted)) found.push_back(control);
    }
  }
  return found;
}

std::vector<pcl::Control*> QtGui::FindEditors(const pcl::Control& window) const {
  std::vector<pcl::Control*> found;
  for (pcl::Control* control : impl_->backend->ShownControls(window)) {
    const pcl::ControlPeer* peer = control->Peer();
    if (peer->Owner() == control && peer->PeerKind() == pcl::ControlPeer::Kind::Editor && peer->Widget()->isVisible())
      found.push_back(control);
  }
  return found;
}

std::vector<pcl::WebView*> QtGui::FindWebViews(const pcl::Control& window) const {
  std::vector<pcl::WebView*> found;
  for (pcl::Control* control : impl_->backend->ShownControls(window)) {
    const pcl::ControlPeer* peer = control->Peer();
    if (peer->Owner() == control && peer->PeerKind() == pcl::ControlPeer::Kind::WebView && peer->Widget()->isVisible())
      found.push_back(static_cast<pcl::WebView*>(control));
  }
  return found;
}

bool QtGui::EvaluateInPage(pcl::WebView& view, const pcl::String& script, pcl::Variant& result, int timeoutMs) {
  pcl::WebViewPeer* peer = WebPeer(view);
  if (peer == nullptr) return false;
  // Shared with the callback, which may come after a timeout.
  struct Answer {
    bool arrived = false;
    QVariant value;
  };
  auto answer = std::make_shared<Answer>();
  peer->RunScript(ToQString(script), [answer](const QVariant& value) {
    answer->arrived = true;
    answer->value = value;
  });
  if (!RunUntil([&] { return answer->arrived; }, timeoutMs)) return false;
  result = pcl::VariantFromQt(answer->value);
  return true;
}

bool QtGui::ClickPageElement(pcl::WebView& view, const pcl::String& selector) {
  pcl::WebViewPeer* peer = WebPeer(view);
  if (peer == nullptr || !peer->View()->isVisible()) return false;
  // The selector goes in as a JSON string: it is data, never script.
  const QString literal =
    QString::fromUtf8(QJsonDocument(QJsonArray{ToQString(selector)}).toJson(QJsonDocument::Compact));
  const pcl::String script = ToPclString(
    QStringLiteral("(function(s){var e=document.querySelector(s);if(!e)return '';"
                   "e.scrollIntoView({block:'center',inline:'center',behavior:'instant'});"
                   "var r=e.getBoundingClientRect();return (r.left+r.width/2)+','+(r.top+r.height/2);})(%1[0])")
      .arg(literal));
  pcl::Variant where;
  if (!EvaluateInPage(view, script, where) || !where.IsString()) return false;
  const QStringList xy = ToQString(where.ToString()).split(QLatin1Char(','));
  if (xy.size() != 2) return false;
  QWidget* target = peer->View()->focusProxy() != nullptr ? peer->View()->focusProxy() : peer->View();
  const QPointF at(xy[0].toDouble(), xy[1].toDouble());
  // The pointer comes to rest on the element first: some controls of the
  // page appear only under it. A round trip to the page lets it see that.
  QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  pcl::Variant settled;
  EvaluateInPage(view, "0", settled);
  SendClick(target, at);
  return true;
}

bool QtGui::WaitForPage(pcl::WebView& view, int timeoutMs) {
  // The window runs the scripts it queued for a document moments after it
  // has heard of that document's load (its ready timer); a spell after the
  // load covers them. Its other scripts (a poll five times a second) only
  // have to have answered.
  constexpr int quietMs = 300;
  return RunUntil(
    [&] {
      const pcl::WebViewPeer* peer = WebPeer(view);
      return !host::DocumentWaiting(view) && (peer == nullptr || peer->Idle(quietMs));
    },
    timeoutMs);
}

bool QtGui::SaveScreenshot(const pcl::Control& window, const std::string& path) {
  const pcl::ControlPeer* peer = window.Peer();
  if (peer == nullptr || peer->Widget() == nullptr) return false;
  // The pages first show their newest documents, finish what they are
  // fading in, and paint it.
  for (pcl::Control* control : impl_->backend->ShownControls(window))
    if (control->Peer()->PeerKind() == pcl::ControlPeer::Kind::WebView) {
      pcl::WebView& view = static_cast<pcl::WebView&>(*control);
      if (!WaitForPage(view, 60000)) return false;
      SettlePage(view);
    }
  return peer->Widget()->grab().save(QString::fromStdString(path), "PNG");
}

void QtGui::SettlePage(pcl::WebView& view) {
  const auto ask = [&](const char* script) {
    pcl::Variant value;
    return EvaluateInPage(view, script, value, 2000) && value.IsString() && value.ToString() == "yes";
  };
  RunUntil([&] {
    return ask("document.getAnimations().every(function(a){return a.playState!=='running'||"
               "a.effect.getComputedTiming().iterations===Infinity;})?'yes':'no'");
  }, 5000);
  ask("window.__hostPainted='no';requestAnimationFrame(function(){requestAnimationFrame(function(){"
      "window.__hostPainted='yes';});});'no'");
  RunUntil([&] { return ask("window.__hostPainted"); }, 2000);
}

} // namespace host::qt
