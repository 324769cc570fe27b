#pragma once
// The request pipe's answers from the open cell documents: each document takes part through an
// adapter, in the order the documents were opened.
#include <string>
#include <string_view>
#include <vector>

class CCellDoc;

// The reply to one request over the given documents (GUI thread).
std::string AnswerRequestFromDocuments(std::string_view request, const std::vector<CCellDoc*>& documents);
// The same over every open cell document.
std::string AnswerRequestFromOpenDocuments(std::string_view request);
