/*
 * Chooses the peer class for a control by testing its dynamic type, from the most derived type
 * down. A control that matches none of them becomes a plain container. Sections that take no
 * stretch get their content wrapped in a scroll area that asks for full height but can shrink.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

#include <pcl/WebView.h>

#include "ControlPeers.h"
#include "WebViewPeer.h"

namespace pcl {

namespace {

// Asks for its content's whole size (a plain scroll area asks for at most
// 24 lines), keeps its content's width, and gives up height down to a few
// lines.
class SectionScrollArea : public QScrollArea {
public:
  // The horizontal bar is off and the widget is resizable, so the content always takes the area's
  // width and scrolls only vertically.
  explicit SectionScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return Content(widget() != nullptr ? widget()->sizeHint() : QSize()); }
  QSize minimumSizeHint() const override {
    const QSize content = widget() != nullptr ? widget()->minimumSizeHint() : QSize();
    // The minimum width is the content's minimum, plus margins, plus a vertical scroll bar, so the
    // content never shrinks below its minimum when the bar appears. The minimum height is at most
    // four text lines: with 15-pixel lines, content whose minimum is 200 pixels gives 60.
    return QSize(Content(content).width() + verticalScrollBar()->sizeHint().width(),
                 std::min(content.height(), 4 * fontMetrics().height()));
  }

private:
  // An invalid size, when there is no widget, passes through so the hint stays invalid.
  QSize Content(QSize size) const {
    const QMargins m = contentsMargins();
    return size.isValid() ? QSize(size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom()) : size;
  }
};

} // namespace

ContainerPeer::ContainerPeer(Control& control, QWidget* parent, bool scrolls) : ControlPeer(control, Kind::Container) {
  if (!scrolls) {
    content_ = new QWidget(parent);
    SetWidget(content_);
    return;
  }
  auto* area = new SectionScrollArea(parent);
  // Created without a parent; setWidget then reparents it into the area.
  content_ = new QWidget;
  area->setWidget(content_);
  SetWidget(area);
}

// scrollingSection matters only for the container fallback, where it decides whether the container
// gets a scroll area.
ControlPeer* MakeControlPeer(Control& control, QWidget* parent, host::qt::PageGuard& guard, bool scrollingSection) {
  // Most derived classes first: a NumericControl is a NumericEdit, a
  // CheckBox a Button.
  if (auto* c = dynamic_cast<WebView*>(&control)) return new WebViewPeer(*c, parent, guard);
  if (auto* c = dynamic_cast<NumericEdit*>(&control)) return new NumericPeer(*c, parent);
  if (auto* c = dynamic_cast<Button*>(&control)) return new ButtonPeer(*c, parent);
  if (auto* c = dynamic_cast<SectionBar*>(&control)) return new SectionBarPeer(*c, parent);
  if (auto* c = dynamic_cast<Label*>(&control)) return new LabelPeer(*c, parent);
  if (auto* c = dynamic_cast<Edit*>(&control)) return new EditPeer(*c, parent);
  if (auto* c = dynamic_cast<CodeEditor*>(&control)) return new CodeEditorPeer(*c, parent);
  if (auto* c = dynamic_cast<TextBox*>(&control)) return new TextBoxPeer(*c, parent);
  if (auto* c = dynamic_cast<ComboBox*>(&control)) return new ComboBoxPeer(*c, parent);
  if (auto* c = dynamic_cast<ViewList*>(&control)) return new ViewListPeer(*c, parent);
  return new ContainerPeer(control, parent, scrollingSection);
}

} // namespace pcl
