#pragma once
// ByteBuffer: a block of bytes, persistent as a class whose only layout entry
// is its base, the standard vector of unsigned char. Its binary form is the
// byte count and the bytes themselves (then DELIMIT on a tagged stream); its
// text form is the class element around the vector's element.

#include <vector>

class ByteBuffer : public std::vector<unsigned char> {
public:
    using std::vector<unsigned char>::vector;
};
