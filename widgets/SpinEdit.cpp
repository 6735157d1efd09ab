/*
 * Implements a numeric spin edit whose value exists only as the line edit's text: value() parses
 * the text on each call, setValue() writes a bounded, formatted text, and every text change is
 * forwarded as changed(). read() is the single parser behind value(), validate() and fixup(),
 * while format() and bounded() serve both setValue() and fixup(). A text that does not parse
 * stands for m_min. Losing focus rewrites the text through setValue().
 */
#include "SpinEdit.h"

#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dtmf {

namespace {

// Narrow up and down buttons, so that four or five digits fit into an edit
// of 40 to 45 pixels.
class NarrowSpinButtons : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    if (control != CC_SpinBox) return QProxyStyle::subControlRect(control, option, sub, widget);
    constexpr int kButtonWidth = 11;
    const QRect r = option->rect;
    const int frame = 1;
    const int half = r.height() / 2;
    // Example: a box 45 wide (right 44) gives left = 44 - 1 - 11 + 1 = 33, so the buttons cover x
    // 33 to 43 and the edit field x 2 to 32.
    const int left = r.right() - frame - kButtonWidth + 1;
    switch (sub) {
      case SC_SpinBoxUp:
        return visualRect(option->direction, r, QRect(left, r.top() + frame, kButtonWidth, half - frame));
      case SC_SpinBoxDown:
        return visualRect(option->direction, r, QRect(left, r.top() + half, kButtonWidth, r.height() - half - frame));
      case SC_SpinBoxEditField:
        return visualRect(
            option->direction, r,
            QRect(r.left() + frame + 1, r.top() + frame, left - r.left() - frame - 1, r.height() - 2 * frame));
      default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
  }
};

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  // Parented to the widget so it is deleted with it, since setStyle() does not take ownership.
  auto* style = new NarrowSpinButtons;
  style->setParent(this);
  setStyle(style);
  setKeyboardTracking(true);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  // textChanged fires for typed and programmatic text alike, so changed() covers both.
  connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::changed);
}

void SpinEdit::setIntegerValues(bool on) {
  m_integer = on;
  // Rereads the text under the new mode, so a text such as 3.75 that does not read as an integer
  // becomes minValue().
  setValue(value());
}

void SpinEdit::setDecimals(int d) {
  m_decimals = std::clamp(d, 0, 15);
  if (!m_integer) setValue(value());
}

bool SpinEdit::read(const QString& text, double& v) const {
  const QString t = text.trimmed();
  bool ok = false;
  if (m_integer) {
    // The locale's format is tried first, then the C format.
    const qlonglong n = locale().toLongLong(t, &ok);
    if (!ok) {
      const qlonglong c = t.toLongLong(&ok);
      if (ok) v = static_cast<double>(c);
    } else {
      v = static_cast<double>(n);
    }
    // A number beyond a 32-bit integer does not read as one: callers truncate
    // the value to int.
    return ok && v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
  }
  v = locale().toDouble(t, &ok);
  if (!ok) v = t.toDouble(&ok);  // a '.' typed in a locale with another separator
  return ok && std::isfinite(v);
}

double SpinEdit::value() const {
  double v = 0.0;
  // An unreadable text gives m_min as it is, without applying the limits.
  return read(text(), v) ? v : m_min;
}

double SpinEdit::bounded(double v) const {
  return hasLimits() ? std::clamp(v, m_min, m_max) : v;
}

QString SpinEdit::format(double v) const {
  QLocale l = locale();
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  // Truncates toward zero, so -2.7 shows as -2.
  if (m_integer) return l.toString(static_cast<qlonglong>(std::trunc(v)));
  return l.toString(v, 'f', m_decimals);
}

void SpinEdit::setValue(double v) {
  const QString t = format(bounded(v));
  // Skipping an unchanged text avoids a needless textChanged, and with it a changed() signal.
  if (t != lineEdit()->text()) lineEdit()->setText(t);
}

void SpinEdit::stepBy(int steps) {
  // Example: value 7, increment 5 and limits 0 to 10 give 12 when stepping up, which is brought
  // back to 10.
  setValue(value() + steps * m_increment);
  lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  if (!hasLimits()) return StepUpEnabled | StepDownEnabled;
  const double v = value();
  StepEnabled e = StepNone;
  // A value at or beyond a limit disables the button that would move it further out.
  if (v < m_max) e |= StepUpEnabled;
  if (v > m_min) e |= StepDownEnabled;
  return e;
}

// Any text made of the characters of a number is let through: the value of a
// text that does not read as one is the minimum.
QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
  const QLocale l = locale();
  for (const QChar c : input) {
    // Spaces pass because read() trims the text.
    if (c.isDigit() || c == u'-' || c == u'+' || c == u' ') continue;
    if (!m_integer && (c == u'.' || c == u',' || l.decimalPoint().contains(c) || c == u'e' || c == u'E')) continue;
    return QValidator::Invalid;
  }
  double v = 0.0;
  // A text that does not read yet stays Intermediate, so typing can continue through partial
  // numbers.
  return read(input, v) ? QValidator::Acceptable : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& input) const {
  double v = 0.0;
  input = format(bounded(read(input, v) ? v : m_min));
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
  // Brings the typed text into the limits and the edit's format when focus leaves.
  setValue(value());
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace dtmf
