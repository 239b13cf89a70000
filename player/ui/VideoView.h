#pragma once
// TVideoView: the widget a player draws into (the Qt video output). The player hands
// each picture with the rectangle it belongs in (display aspect kept, centred); the
// view scales it to that rectangle on the player's thread, keeps it, and paints it on
// the main thread with the rest of the area black. The last picture stays until the
// player clears the view, so a paused picture is repainted by the view itself. Its
// size is the player's output area: it reports it through ScreenWidth/ScreenHeight
// and tells an attached player when it changes. A click gives it the keyboard focus.
//
// Threads: ShowPicture and Clear run on the player's play thread; the picture crosses
// to the main thread under frontLock_ and the repaint is queued to the main thread
// (at most one pending), so no widget is touched off the main thread. The owner stops
// the player (Stop(true)) before the view is destroyed.
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/core/Bitmap.h"
#include "player/PictureScaler.h"
#include "player/VideoOutput.h"

namespace vemaro {

class TCustomPlayer;

class TVideoView : public QWidget, public TVideoOutput {
  Q_OBJECT
 public:
  explicit TVideoView(QWidget* parent = nullptr);
  ~TVideoView() override;

  // The player told about size changes of the area (may be null).
  void AttachPlayer(TCustomPlayer* player) { player_ = player; }

  // TVideoOutput.
  int ScreenWidth() const override { return width_.load(); }
  int ScreenHeight() const override { return height_.load(); }
  void ShowPicture(const TVideoPicture& picture, const TDisplayRect& rect, int areaWidth, int areaHeight) override;
  void Clear() override;

  // The picture shown now, as the area looks (black where there is no picture).
  QImage Snapshot() const;
  bool HasPicture() const;
  // Where the picture shown now lies in the area, at its display aspect (empty: none).
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void QueueRepaint();
  void Paint(QPainter& painter) const;

  TCustomPlayer* player_ = nullptr;  // main thread
  std::atomic<int> width_{0};        // written on the main thread, read anywhere
  std::atomic<int> height_{0};
  std::atomic<bool> repaintQueued_{false};

  // Play thread only: the scaler and the picture being prepared.
  TPictureScaler scaler_;
  std::unique_ptr<TBitmap> back_;

  // Guarded by frontLock_: the picture to paint and where it goes.
  mutable std::mutex frontLock_;
  std::unique_ptr<TBitmap> front_;
  QRect frontRect_;
};

}  // namespace vemaro
