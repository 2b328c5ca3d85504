#pragma once

namespace velto {

// Root of almost every class: destroyed through a pointer to it.
class Object {
  public:
    Object() = default;
    virtual ~Object() = default;
};

}  // namespace velto
