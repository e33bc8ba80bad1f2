/*
 * Supplies the root classes' type names; ToString calls the virtual get_TypeName, so overriding
 * that changes both.
 */
#include "platform/managed/object.h"

namespace System {

String Object::get_TypeName() { return String("System.Object", -1); }

String Object::ToString() { return get_TypeName(); }

Object::~Object() {}

String EventArgs::get_TypeName() { return String("System.EventArgs", -1); }

}  // namespace System
