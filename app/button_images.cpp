/*
 * Paints a button picture into a transparent 16 x 16 pixmap, first the amber square and then the
 * white symbol over it, and wraps the pixmap in an icon. Both steps share one painter, so
 * DrawSymbol starts by replacing the square's pen and brush.
 */
#include "app/button_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kAmber(0xF0, 0xA0, 0x10);
const QColor kAmberEdge(0xB8, 0x70, 0x00);

void DrawSymbol(QPainter& painter, TButtonImage image) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    switch (image) {
    case TButtonImage::Play: {
        const QPointF triangle[] = {{5.0, 3.5}, {5.0, 12.5}, {12.5, 8.0}};
        painter.drawPolygon(triangle, 3);
        break;
    }
    case TButtonImage::Pause:
        painter.drawRect(QRectF(4.5, 4.0, 2.5, 8.0));
        painter.drawRect(QRectF(9.0, 4.0, 2.5, 8.0));
        break;
    case TButtonImage::Check: {
        QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF mark[] = {{3.8, 8.3}, {6.8, 11.3}, {12.2, 4.8}};
        painter.drawPolyline(mark, 3);
        break;
    }
    case TButtonImage::Question: {
        QFont font("Arial");
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
}

} // namespace

QIcon MakeButtonImage(TButtonImage image) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kAmberEdge);
    painter.setBrush(kAmber);
    // Half a pixel in from the edge, the one pixel outline fills whole pixels: from 0.5 to 15.5 it
    // covers 0 to 16.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15.0, 15.0), 2.0, 2.0);
    DrawSymbol(painter, image);
    // The painter must release the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}
