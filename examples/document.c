/* Keeps a source as a document and edits it: an edit tokenizes again only
 * what it touches, and says which expressions it replaced. */
#include <stdio.h>
#include <string.h>
#include <vek/vek.h>

int main(void) {
  const char *source = "(add 1 2)\n(print \"hi\")";
  vek_document *d = NULL;
  if (vek_document_new(source, strlen(source), &d, NULL) != VEK_OK) return 1;
  /* "hi" becomes "hello": the expressions before it stay as they were. */
  size_t first = 0, removed = 0, added = 0;
  if (vek_document_edit(d, 18, 20, "hello", 5, &first, &removed, &added, NULL) != VEK_OK) {
    vek_document_free(d);
    return 1;
  }
  printf("expressions %zu to %zu replaced by %zu\n", first, first + removed, added);
  const vek_expressions *list = vek_document_expressions(d); /* the document's */
  for (size_t i = 0; i < vek_expressions_count(list); ++i) {
    size_t len = 0;
    const char *text = vek_expression_text(list, i, &len);
    vek_span s = vek_expression_span(list, i);
    printf("%zu:%zu %.*s\n", s.line, s.column, (int)len, text);
  }
  vek_document_free(d);
  return 0;
}
