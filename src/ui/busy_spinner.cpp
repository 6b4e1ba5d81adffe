/*
 * Draws a spinner of eight spokes. A timer that runs only between show and hide advances a step
 * every 80 ms and asks for a repaint; paintEvent turns the step into a phase, and paintFrame makes
 * the spoke at that phase the brightest, the others fading behind it.
 */
#include "ui/busy_spinner.h"

#include <QPainter>
#include <cmath>
#include <numbers>

#include "ui/theme.h"

namespace ketro {
namespace {

constexpr int kSpokes = 8;
constexpr int kFrameMs = 80;

}  // namespace

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(tr("Busy"));
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Wrapping at the spoke count keeps step_ between 0 and 7, so the phase given to
        // paintFrame stays below 1.
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize BusySpinner::sizeHint() const {
    return {size_, size_};
}

void BusySpinner::paintFrame(QPainter& painter, const QRectF& rect, double phase, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    const double outer = std::min(rect.width(), rect.height()) / 2.0;
    const double inner = outer * 0.45;
    // Phase times spokes picks the head: phase 0.375 gives spoke 3, and the modulo turns a phase
    // of 1 back into spoke 0.
    const int head = static_cast<int>(std::floor(phase * kSpokes)) % kSpokes;
    for (int i = 0; i < kSpokes; ++i) {
        // Age counts spokes behind the head; alpha falls by 0.1 per step from 1 at age 0, so age 7
        // gives 0.3.
        const int age = (head - i + kSpokes) % kSpokes;
        QColor spoke = color;
        spoke.setAlphaF(static_cast<float>(1.0 - 0.8 * age / kSpokes));
        painter.setPen(QPen(spoke, std::max(1.5, outer * 0.22), Qt::SolidLine, Qt::RoundCap));
        const double angle = 2.0 * std::numbers::pi * i / kSpokes;
        painter.drawLine(c + QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         c + QPointF(std::sin(angle) * (outer - 1), -std::cos(angle) * (outer - 1)));
    }
    painter.restore();
}

void BusySpinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()), static_cast<double>(step_) / kSpokes,
               theme::secondaryText(palette()));
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace ketro
