/*
 * Maintains a tree of 2-D objects and draws it. DrawTree asks GetPos for an object's world
 * position and angle sum, passes both to the virtual Draw, then does the same for the children.
 * SetParent keeps the parent pointer and the parent's child list in step, from construction to
 * destruction. The shapes select their own pen, and a brush where they are filled, before calling
 * the surface.
 */
#include "k2dobject.h"

#include "kcg_internal.h"

using kcg_detail::AddClamped;
using kcg_detail::TruncToInt;

namespace {

// Selects a new object into the surface's layer DC, deleting the one it displaces; an
// object that cannot be made or selected is skipped and the DC keeps what it had.
void SelectNew(CKCG* pcg, HGDIOBJ obj) {
  if (obj == nullptr) return;
  if (!pcg->_select_object(obj)) DeleteObject(obj);
}

// R(angle)(q - pos) + pos + position for every vertex of a copy.
CKTable<C2DPos> Placed(const CKTable<C2DPos>& apos, const C2DPos& pos, const C2DPos& position,
                       float angle) {
  CKTable<C2DPos> copy(apos);
  // For q = (12, 5), pos = (10, 5), position = (100, 50) and a quarter turn, the steps give (2,
  // 0), (0, 2), (10, 7) and (110, 57). Working on a copy keeps turns from accumulating in the
  // stored vertices from one draw to the next.
  C2DOpe toPos(pos.x(), pos.y());
  copy -= toPos;
  copy *= C2DOpe(angle);
  copy *= toPos;
  copy *= C2DOpe(position.x(), position.y());
  return copy;
}

}  // namespace

// ---- C2DObject -------------------------------------------------------------------------

C2DObject::C2DObject(C2DObject* parent, float x, float y)
    : pParent(nullptr), pos(x, y), revolution(0.0f), rotation(0.0f) {
  // SetParent reads pParent to find an old parent to leave, so it must already be null here.
  SetParent(parent);
}

C2DObject::~C2DObject() {
  SetParent(nullptr);
  // Children are not deleted; clearing their pointers keeps GetPos and SetParent from following a
  // destroyed parent.
  for (int i = 0; i < children.GetCount(); ++i) children.Item(i)->pParent = nullptr;
}

void C2DObject::Draw(C2DPos, float) {}

bool C2DObject::HitTest(float, float) {
  return false;
}

// Recurses up to base, then builds the position on the way back down. The caller must initialise
// angle, since it is only added to. With a parent at (100, 0) rotated a quarter turn and a child
// at (10, 0), r is (100, 0), q is (0, 10) and the child lands on (100, 10). If base is not an
// ancestor, the walk ends at the root and the result is the world position.
C2DPos C2DObject::GetPos(const C2DObject* base, float& angle) const {
  C2DPos r;
  if (this == base) return r;
  if (pParent != nullptr) r = pParent->GetPos(base, angle);
  angle += revolution;
  C2DPos q = pos * C2DOpe(angle);
  angle += rotation;
  return q * C2DOpe(r.x(), r.y());
}

C2DPos C2DObject::GetWorldPos() const {
  float angle = 0.0f;
  return GetPos(nullptr, angle);
}

bool C2DObject::SetParent(C2DObject* parent) {
  // Checked before anything changes: a cycle would make GetPos and DrawTree recurse without end.
  for (C2DObject* p = parent; p != nullptr; p = p->pParent) {
    if (p == this) return false;
  }
  if (pParent != nullptr) {
    // Rebuild the old parent's list without this object (the table has no removal).
    CKTable<C2DObject*> kept;
    for (int i = 0; i < pParent->children.GetCount(); ++i) {
      if (pParent->children.Item(i) != this) kept.Add(pParent->children.Item(i));
    }
    pParent->children = kept;
  }
  pParent = parent;
  // Attaching to the same parent again moves the object to the end of the list, so DrawTree then
  // draws it after its siblings.
  if (parent != nullptr) parent->children.Add(this);
  return true;
}

void DrawTree(C2DObject* root) {
  if (root == nullptr) return;
  float angle = 0.0f;
  // Computed afresh from the parent chain, so a subtree whose root has a parent is still drawn in
  // the right place.
  C2DPos world = root->GetPos(nullptr, angle);
  root->Draw(world, angle);
  for (int i = 0; i < root->GetChildCount(); ++i) DrawTree(root->GetChild(i));
}

// ---- CKCGCircle ------------------------------------------------------------------------

CKCGCircle::CKCGCircle(CKCG* surface, C2DObject* parent, float x, float y, float w, float h)
    : C2DObject(parent, x, y),
      pcg(surface),
      width(w),
      height(h),
      clrBrush(0x00FFFFFF),
      clrPen(0x00FFFFFF),
      penWidth(1) {}

CKCGCircle::~CKCGCircle() = default;

void CKCGCircle::Draw(C2DPos position, float) {
  if (pcg == nullptr) return;
  SelectNew(pcg, CreatePen(PS_SOLID, penWidth, clrPen));
  SelectNew(pcg, CreateSolidBrush(clrBrush));
  int left = TruncToInt(position.x() - width * 0.5f);
  int top = TruncToInt(position.y() - height * 0.5f);
  // Derived from the truncated left edge, so the box keeps its width wherever it lies: centre 50
  // and width 25 give 37 and 62.
  int right = AddClamped(left, TruncToInt(width));
  int bottom = AddClamped(top, TruncToInt(height));
  pcg->_ellipse(left, top, right, bottom);
}

bool CKCGCircle::HitTest(float x, float y) {
  // The negated tests also reject NaN, and they keep the divisions below from dividing by zero.
  if (!(width > 0.0f) || !(height > 0.0f)) return false;
  C2DPos p = GetWorldPos();
  // Scales the offset so that the ellipse becomes a unit circle: 10 pixels off centre at width 40
  // gives 0.5. Points exactly on the edge count as hits.
  float dx = (x - p.x()) / (width * 0.5f);
  float dy = (y - p.y()) / (height * 0.5f);
  return dx * dx + dy * dy <= 1.0f;
}

// ---- CKCGPolygon -----------------------------------------------------------------------

CKCGPolygon::CKCGPolygon(CKCG* surface, C2DObject* parent, float x, float y,
                         std::initializer_list<C2DPos> vertices)
    : C2DObject(parent, x, y), pcg(surface), clrPen(0x00FFFFFF), penWidth(1), clrBrush(0x00FFFFFF) {
  for (const C2DPos& v : vertices) apos.Add(v);
}

CKCGPolygon::~CKCGPolygon() = default;

void CKCGPolygon::Draw(C2DPos position, float angle) {
  if (pcg == nullptr) return;
  CKTable<C2DPos> placed = Placed(apos, pos, position, angle);
  SelectNew(pcg, CreatePen(PS_SOLID, penWidth, clrPen));
  SelectNew(pcg, CreateSolidBrush(clrBrush));
  pcg->_polygon(placed);
}

// ---- CKCGPolyline ----------------------------------------------------------------------

CKCGPolyline::CKCGPolyline(CKCG* surface, C2DObject* parent, float x, float y,
                           std::initializer_list<C2DPos> vertices)
    : C2DObject(parent, x, y), pcg(surface), clrPen(0x00FFFFFF), penWidth(1) {
  for (const C2DPos& v : vertices) apos.Add(v);
}

CKCGPolyline::~CKCGPolyline() = default;

void CKCGPolyline::Draw(C2DPos position, float angle) {
  if (pcg == nullptr) return;
  CKTable<C2DPos> placed = Placed(apos, pos, position, angle);
  // No brush is selected because an open line has no area to fill; the surface keeps the brush it
  // had.
  SelectNew(pcg, CreatePen(PS_SOLID, penWidth, clrPen));
  pcg->_polyline(placed);
}
