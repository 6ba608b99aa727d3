(hash-table-ref/default (make-hash-table) 'k)
