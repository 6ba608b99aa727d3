(quote `(a ,b))
(quote (a ,b))
(symbol? (quote ,b))
