#include "app/WriteErrorText.h"

// Any error other than the three named here gets the general "cannot be opened for writing".
std::string WhyNotWritable(EFileError error)
{
    switch (error) {
    case EFileError::Directory:
        return "it is a folder";
    case EFileError::NotRegular:
        return "it is not a plain file";
    case EFileError::NotFound:
        return "its folder does not exist";
    default:
        return "it cannot be opened for writing";
    }
}
