// The driver-wide TrueType font-file pool: one singleton shared by every
// device and job. This is the least the driver's enable and disable need:
// the singleton's life and its flush; the pool's contents come with the
// TrueType font classes.
#pragma once

#include <cstddef>

class GTTFontPool {
public:
    virtual ~GTTFontPool();

    // The singleton, or null when none exists (or its creation failed).
    static GTTFontPool* instance();
    // Deletes the singleton when there is one and clears the pointer.
    static void destroySingleton();

    // Drops every pooled font file so the next use opens the files again.
    virtual void flush();

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    GTTFontPool() = default;
    // Makes `pool` the singleton; the subclass's createSingleton calls it.
    static void setInstance(GTTFontPool* pool);

private:
    GTTFontPool(const GTTFontPool&) = delete;
    GTTFontPool& operator=(const GTTFontPool&) = delete;
};
