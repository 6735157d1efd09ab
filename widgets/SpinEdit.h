#pragma once

#include <QAbstractSpinBox>

namespace dtmf {

// A numeric entry with up and down buttons that reports every change of its
// text, typed or set, through changed(), the intermediate texts of typing
// included ("4", "40", "409", "4096" while 4096 is typed). The value is read
// from the text: a text that does not read as a number (for integer values,
// as one that fits in 32 bits) gives minValue().
// With limits (minValue and maxValue not both 0) the buttons, the arrow keys
// and the loss of focus bring the value into [minValue, maxValue]; typing is
// not limited. Integer or floating-point values; user-interface thread only.
class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT
  Q_PROPERTY(bool integerValues READ integerValues WRITE setIntegerValues)
  Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
  Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
  Q_PROPERTY(double increment READ increment WRITE setIncrement)
  Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
  Q_PROPERTY(double value READ value WRITE setValue)

 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  bool integerValues() const { return m_integer; }
  void setIntegerValues(bool on);
  double minValue() const { return m_min; }
  void setMinValue(double v) { m_min = v; }
  double maxValue() const { return m_max; }
  void setMaxValue(double v) { m_max = v; }
  bool hasLimits() const { return !(m_min == 0.0 && m_max == 0.0); }
  double increment() const { return m_increment; }
  void setIncrement(double v) { m_increment = v; }
  // Decimals shown for floating-point values.
  int decimals() const { return m_decimals; }
  void setDecimals(int d);

  // The value of the current text (minValue() when it does not read as a number).
  double value() const;
  // Shows v (brought into the limits, if any) in the edit's format.
  void setValue(double v);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 signals:
  void changed();

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double bounded(double v) const;
  QString format(double v) const;
  bool read(const QString& text, double& v) const;

  bool m_integer = true;
  double m_min = 0.0;
  double m_max = 0.0;
  double m_increment = 1.0;
  int m_decimals = 2;
};

}  // namespace dtmf
