// Drawable 2-D objects in a tree of frames. A child's position is given in its parent's
// frame and turns with the parent; the shapes draw themselves on a CKCG surface, into its
// current layer.
//
// Angles are radians; on a surface whose y axis points down a positive angle turns
// clockwise on the screen. Objects take no lock: build and change a tree on the thread that
// draws it (normally inside the draw thread's frame callback), or while that thread is
// stopped.
#pragma once

#include <initializer_list>

#include "karray.h"
#include "kcg.h"
#include "kmatrix.h"

class C2DObject {
 public:
  // An object at (x, y) in the frame of `parent` (in the world when null). The parent is not
  // owned; it keeps a list of its children so that a tree can be walked from its root.
  explicit C2DObject(C2DObject* parent = nullptr, float x = 0.0f, float y = 0.0f);
  C2DObject(const C2DObject&) = delete;
  C2DObject& operator=(const C2DObject&) = delete;
  // Leaves the parent's list; the children become roots.
  virtual ~C2DObject();

  // Draws the object at `position` (world pixels) turned by `angle`. Nothing here.
  virtual void Draw(C2DPos position, float angle);
  // Whether the point (world pixels) hits the object. False here.
  virtual bool HitTest(float x, float y);

  // Position in the frame of the ancestor `base` (null: the world). Adds the revolution and
  // rotation of every object from below `base` down to this one into `angle`.
  C2DPos GetPos(const C2DObject* base, float& angle) const;
  // Position in the world.
  C2DPos GetWorldPos() const;

  // Moves the object under `parent` (null: makes it a root). Refused (false, nothing
  // changed) when `parent` is this object or one of its descendants.
  bool SetParent(C2DObject* parent);
  C2DObject* GetParent() const { return pParent; }
  void SetPos(float x, float y) { pos = C2DPos(x, y); }
  void SetRevolution(float angle) { revolution = angle; }
  void SetRotation(float angle) { rotation = angle; }
  float GetRevolution() const { return revolution; }
  float GetRotation() const { return rotation; }
  int GetChildCount() const { return children.GetCount(); }
  C2DObject* GetChild(int index) const { return children.Item(index); }

  C2DObject* pParent;  // not owned
  C2DPos pos;          // in the parent's frame
  float revolution;    // turns `pos` about the parent's origin
  float rotation;      // added after `pos` has been turned: turns the children

 private:
  CKTable<C2DObject*> children;  // not owned, in the order they were attached
};

// Draws `root` and every descendant at its world position with its angle sum, parents
// before children.
void DrawTree(C2DObject* root);

// An axis-aligned ellipse of width x height pixels centred on the position it is drawn at.
class CKCGCircle : public C2DObject {
 public:
  CKCGCircle(CKCG* surface, C2DObject* parent, float x, float y, float w, float h);
  ~CKCGCircle() override;

  // Selects a pen and a brush of the shape's colours (kept selected afterwards) and draws
  // the box trunc(W - size / 2) .. + trunc(size). Uses neither `pos` nor the angle.
  void Draw(C2DPos position, float angle) override;
  // Whether (x, y) lies inside the ellipse of width x height around the world position.
  bool HitTest(float x, float y) override;

  void SetSize(float w, float h) {
    width = w;
    height = h;
  }
  void SetBrushColor(COLORREF color) { clrBrush = color; }
  void SetPenColor(COLORREF color) { clrPen = color; }
  void SetPenWidth(int w) { penWidth = w; }

  CKCG* pcg;  // not owned
  float width;
  float height;
  COLORREF clrBrush;
  COLORREF clrPen;
  int penWidth;
};

// A filled polygon. Its vertices are given in the same frame as `pos`, which is the point
// the polygon turns about.
class CKCGPolygon : public C2DObject {
 public:
  CKCGPolygon(CKCG* surface, C2DObject* parent, float x, float y,
              std::initializer_list<C2DPos> vertices = {});
  ~CKCGPolygon() override;

  // Draws a copy of the vertices turned by `angle` about `pos` and moved by `position`:
  // vertex q lands on R(angle)(q - pos) + pos + position.
  void Draw(C2DPos position, float angle) override;

  void AddVertex(float x, float y) { apos.Add(C2DPos(x, y)); }
  void SetPenColor(COLORREF color) { clrPen = color; }
  void SetPenWidth(int w) { penWidth = w; }
  void SetBrushColor(COLORREF color) { clrBrush = color; }

  CKCG* pcg;  // not owned
  CKTable<C2DPos> apos;
  COLORREF clrPen;
  int penWidth;
  COLORREF clrBrush;
};

// An open line through its vertices, turned and moved as CKCGPolygon's are.
class CKCGPolyline : public C2DObject {
 public:
  CKCGPolyline(CKCG* surface, C2DObject* parent, float x, float y,
               std::initializer_list<C2DPos> vertices = {});
  ~CKCGPolyline() override;

  void Draw(C2DPos position, float angle) override;

  void AddVertex(float x, float y) { apos.Add(C2DPos(x, y)); }
  void SetPenColor(COLORREF color) { clrPen = color; }
  void SetPenWidth(int w) { penWidth = w; }

  CKCG* pcg;  // not owned
  CKTable<C2DPos> apos;
  COLORREF clrPen;
  int penWidth;
};
